#include "tests/app/xsession.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(WindowManager, InstanceRace, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

} // namespace
} // namespace quelmo::testing
