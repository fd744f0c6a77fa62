// A new user's first tag, on a real X server: start the program, click into the input box,
// type, press Ctrl+Enter, and find the tag on the X clipboard.
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t Spawn(const std::vector<std::string>& argv,
            const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Output of a short command; nullopt when it fails. Every command is bounded by timeout(1).
std::optional<std::string> Sh(const std::string& command) {
    FILE* pipe = popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

template <class F> auto PollFor(F f, std::chrono::milliseconds limit) -> decltype(f()) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto v = f())
            return v;
        if (std::chrono::steady_clock::now() > until)
            return {};
        std::this_thread::sleep_for(50ms);
    }
}

class ClipboardOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xclip"})
            ASSERT_TRUE(Sh(std::string("sh -c 'command -v ") + tool + "'")) << tool << " missing";

        char tmpl[] = "/tmp/quelmo-tag-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A copy of the program in a folder of its own, so its settings file lands there.
        fs::copy_file(QUELMO_APP, dir_ / "quelmo");
        fs::permissions(dir_ / "quelmo", fs::perms::owner_all);

        // Xvfb picks a free display.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        xvfb_ = Spawn({"Xvfb", "-noreset", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       "800x600x24", "-nolisten", "tcp"});
        close(fds[1]);
        ASSERT_GT(xvfb_, 0);
        const std::string number = quelmo::testing::ReadXvfbDisplayNumber(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }

    void TearDown() override {
        Stop(app_);
        Stop(xvfb_);
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    pid_t xvfb_ = -1;
    pid_t app_ = -1;
};

TEST_F(ClipboardOnX11, CtrlEnterPutsTheTagOnTheClipboard) {
    app_ = Spawn({(dir_ / "quelmo").string()});
    ASSERT_GT(app_, 0);
    const auto found =
        PollFor([] { return Sh("xdotool search --onlyvisible --name '^Quelmo$'"); }, 10s);
    ASSERT_TRUE(found) << "no window titled Quelmo";
    const std::string window = found->substr(0, found->find('\n'));

    // No window manager here: give the window the input focus ourselves. The window opens with
    // the focus on the first field; Shift+Tab steps back round to the input box.
    ASSERT_TRUE(Sh("xdotool windowfocus " + window));
    ASSERT_TRUE(PollFor(
        [&]() -> std::optional<std::string> {
            auto focus = Sh("xdotool getwindowfocus");
            return focus && focus->substr(0, focus->find('\n')) == window ? focus : std::nullopt;
        },
        5s))
        << "the window did not take the focus";
    ASSERT_TRUE(Sh("xdotool key shift+Tab"));
    ASSERT_TRUE(Sh("xdotool type --delay 20 abc"));
    ASSERT_TRUE(Sh("xdotool key Return"));
    ASSERT_TRUE(Sh("xdotool type --delay 20 'd\"e'"));
    // The Japanese part arrives as a user's paste: xdotool types characters outside the keymap
    // by remapping a key for a moment, which races with the program reading the keymap.
    ASSERT_TRUE(Sh("printf '日本' | xclip -selection clipboard -i >/dev/null 2>&1"));
    ASSERT_TRUE(Sh("xdotool key ctrl+v"));
    ASSERT_TRUE(Sh("xdotool key ctrl+Return"));

    const std::string expected = "<FONT>abc\r\nd\"e日本</FONT>";
    std::string last;
    const auto got = PollFor(
        [&]() -> std::optional<std::string> {
            last = Sh("xclip -selection clipboard -o").value_or("");
            return last == expected ? std::optional(last) : std::nullopt;
        },
        10s);
    EXPECT_TRUE(got) << "clipboard holds \"" << last << "\"";
}

} // namespace
