#pragma once

// A private X server (Xvfb) with an optional window manager (openbox) for tests of the
// window search, plus the few requests the tests need to set up windows and look at them.
// Written apart from the code under test so that the two do not share a mistake.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quelmo::testing {

// A child process started with posix_spawn; killed and reaped when it goes out of scope.
class Child {
public:
    Child() = default;
    // Open file descriptors without close-on-exec are passed on.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;

    pid_t Pid() const { return pid_; }
    // Waits up to `limit` for the child to end; its exit status, or nullopt while it runs.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    void Kill();

private:
    pid_t pid_ = -1;
};

struct Atoms {
    xcb_atom_t netWmName, utf8String, wmState, netActiveWindow, netClientList,
        netClientListStacking, netSupportingWmCheck, wmChangeState;
};

class XSession {
public:
    // Starts Xvfb on a display number of its own choosing, and openbox when asked.
    explicit XSession(bool windowManager);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& Display() const { return display_; }
    xcb_connection_t* Conn() const { return conn_; }
    xcb_window_t Root() const { return root_; }
    const Atoms& A() const { return atoms_; }
    bool HasWindowManager() const { return wm_.Pid() > 0; }

    // The environment for a program on this display: ours, with DISPLAY and the Qt platform
    // replaced.
    std::vector<std::string> Environment() const;

    // A window of this test process (a "foreign" program); mapped unless told otherwise.
    struct WindowRequest {
        std::optional<std::string> netWmName = std::nullopt;
        std::optional<std::string> wmName = std::nullopt;
        std::string wmClass = std::string("foreign\0Foreign\0", 16);
        bool map = true;
        xcb_window_t parent = XCB_WINDOW_NONE; // the root when none
    };
    xcb_window_t CreateWindow(const WindowRequest& want);
    void DestroyWindow(xcb_window_t w);
    void Map(xcb_window_t w);

    // What a pager or a user does through the window manager.
    void Activate(xcb_window_t w);
    void Minimise(xcb_window_t w);

    // Reads back the state of the display.
    std::optional<std::uint32_t> WmState(xcb_window_t w);
    bool Viewable(xcb_window_t w);
    xcb_window_t ActiveWindow();
    xcb_window_t InputFocus();
    bool IsOrContains(xcb_window_t outer, xcb_window_t inner);
    // Windows stacked on the root from the bottom up, their frames resolved to the client.
    std::vector<xcb_window_t> RootStack();
    std::string WmClass(xcb_window_t w);
    // Every viewable window, at any depth, whose WM_CLASS class is `cls`.
    std::vector<xcb_window_t> ViewableWithClass(const std::string& cls);

    // Polls `cond` until it holds or `limit` passes.
    template <class F> bool WaitFor(F cond, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (cond())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pause();
        }
    }
    void Sync();

private:
    static void Pause();
    // A client message on the root window about `w`, as the window manager expects requests.
    void AskWindowManager(xcb_window_t w, xcb_atom_t type, std::uint32_t what);
    std::optional<std::string> Property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type);
    xcb_atom_t Intern(const char* name);

    std::string display_;
    Child xvfb_;
    Child wm_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    Atoms atoms_{};
};

// Watches the root window for windows being created on it, from any client.
class CreationWatch {
public:
    explicit CreationWatch(const std::string& display);
    ~CreationWatch();
    // Windows created on the root since the watch began or since the last call.
    std::vector<xcb_window_t> Created();

private:
    xcb_connection_t* conn_ = nullptr;
};

// A temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace quelmo::testing
