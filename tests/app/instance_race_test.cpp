#include "tests/app/xsession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace quelmo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Copies of the real program started at the same moment on a real X server: before the
// session lock, each one searched for a window before any had one, and all of them ran.
class InstanceRace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        x_.emplace(GetParam());
        exe_ = fs::path(dir_.Path()) / "quelmo";
        fs::copy_file(QUELMO_EXE, exe_);
    }

    std::vector<std::string> Environment(bool privateFolder) const {
        std::vector<std::string> env;
        for (std::string& v : x_->Environment())
            if (!v.starts_with("XDG_RUNTIME_DIR="))
                env.push_back(std::move(v));
        if (privateFolder) {
            const fs::path run = fs::path(dir_.Path()) / "run";
            fs::create_directory(run);
            chmod(run.c_str(), 0700);
            env.push_back("XDG_RUNTIME_DIR=" + run.string());
        }
        return env;
    }

    // Starts `n` copies together; returns the one that went on running, after checking that
    // every other one ended with 0 and that one window is left.
    std::optional<Child> StartTogether(int n, const std::vector<std::string>& env) {
        std::vector<Child> copies;
        for (int i = 0; i < n; ++i)
            copies.emplace_back(std::vector<std::string>{exe_.string()}, env);
        std::vector<bool> ended(copies.size(), false);
        int endedCount = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (endedCount < n - 1 && std::chrono::steady_clock::now() < deadline) {
            for (std::size_t i = 0; i < copies.size(); ++i) {
                if (ended[i])
                    continue;
                if (const auto rc = copies[i].Wait(10ms)) {
                    EXPECT_EQ(*rc, 0) << "copy " << i;
                    ended[i] = true;
                    ++endedCount;
                }
            }
        }
        EXPECT_EQ(endedCount, n - 1) << "all but one copy hand over and end";
        EXPECT_TRUE(x_->WaitFor([&] { return x_->ViewableWithClass("quelmo").size() == 1; }, 20s));
        // Nothing more turns up later.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(x_->ViewableWithClass("quelmo").size(), 1u);
        std::optional<Child> running;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            if (ended[i])
                continue;
            EXPECT_FALSE(copies[i].Wait(0ms)) << "the copy left is still running";
            if (!running)
                running = std::move(copies[i]);
        }
        return running;
    }

    TempDir dir_;
    std::optional<XSession> x_;
    fs::path exe_;
};

TEST_P(InstanceRace, FourCopiesStartedTogetherLeaveOneWindowAndOneProcess) {
    // In the user's runtime folder, and in the fallback for a session without one (a bare X
    // server, CI). Each round starts after the copy of the round before has been ended.
    for (const bool privateFolder : {true, false, true}) {
        SCOPED_TRACE(privateFolder ? "XDG_RUNTIME_DIR" : "no XDG_RUNTIME_DIR");
        std::optional<Child> running = StartTogether(4, Environment(privateFolder));
        ASSERT_TRUE(running.has_value());
        running->Kill();
        ASSERT_TRUE(x_->WaitFor([&] { return x_->ViewableWithClass("quelmo").empty(); }, 10s));
    }
}

// A launcher that started a copy shows its startup feedback until the copy's window appears or
// a "remove" message for its startup id arrives. A copy that hands over shows no window, so the
// running copy ends the feedback, and its window comes forward.
TEST(InstanceLaunch, StartupFeedbackEndsWhenACopyHandsOver) {
    XSession x(true);
    TempDir dir;
    const fs::path exe = fs::path(dir.Path()) / "quelmo";
    fs::copy_file(QUELMO_EXE, exe);
    Child first({exe.string()}, x.Environment());
    std::vector<xcb_window_t> windows;
    ASSERT_TRUE(x.WaitFor(
        [&] {
            windows = x.ViewableWithClass("quelmo");
            return !windows.empty();
        },
        20s));
    const xcb_window_t q = windows.front();
    const xcb_window_t other = x.CreateWindow({.netWmName = "other"});
    x.Activate(other);
    ASSERT_TRUE(x.WaitFor([&] { return x.ActiveWindow() == other; }, 5s));

    // Listens as a launcher does: startup messages are client messages to the root window.
    xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    auto intern = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    };
    const xcb_atom_t begin = intern("_NET_STARTUP_INFO_BEGIN"), more = intern("_NET_STARTUP_INFO");
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    std::vector<std::string> env = x.Environment();
    env.push_back(R"(DESKTOP_STARTUP_ID=launcher "test"-42_TIME0)");
    Child second({exe.string()}, env);
    EXPECT_EQ(second.Wait(5s), std::optional<int>(0));

    std::string message;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!complete && std::chrono::steady_clock::now() < deadline) {
        xcb_generic_event_t* ev = xcb_poll_for_event(c);
        if (ev == nullptr) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
            if (cm->type == begin)
                message.clear();
            if (cm->type == begin || cm->type == more) {
                const char* d = reinterpret_cast<const char*>(cm->data.data8);
                const std::size_t n = strnlen(d, 20);
                message.append(d, n);
                complete = n < 20;
            }
        }
        std::free(ev);
    }
    xcb_disconnect(c);
    EXPECT_TRUE(complete);
    EXPECT_EQ(message, R"(remove: ID="launcher \"test\"-42_TIME0")");
    EXPECT_TRUE(x.WaitFor([&] { return x.ActiveWindow() == q; }, 5s));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, InstanceRace, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

} // namespace
} // namespace quelmo::testing
