#include "app/instance.h"
#include "tests/app/xsession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace quelmo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kNormal = 1;
constexpr std::uint32_t kIconic = 3;

// Points this process at the session, as a starting copy would find it in its environment.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~Env() { Set(old_ ? old_->c_str() : nullptr); }
    void Set(const char* value) {
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct TitleCase {
    const char* what;
    XSession::WindowRequest want;
    bool stops;
};

std::vector<TitleCase> TitleCases() {
    using S = XSession::WindowRequest;
    const auto net = [](const char* t) {
        S s;
        s.netWmName = t;
        return s;
    };
    S wmOnly;
    wmOnly.wmName = "QuElMo";
    S netWins;
    netWins.netWmName = "other";
    netWins.wmName = "Quelmo";
    S unmapped;
    unmapped.netWmName = "Quelmo";
    unmapped.wmName = "Quelmo";
    unmapped.map = false;
    return {
        {"EWMH title, lower case", net("quelmo"), true},
        {"EWMH title, upper case", net("QUELMO"), true},
        {"EWMH title, as written", net("Quelmo"), true},
        {"only an ICCCM title, mixed case", wmOnly, true},
        {"longer title", net("Quelmo 2"), false},
        {"shorter title", net("Quelm"), false},
        {"title with a blank after it", net("Quelmo "), false},
        {"full-width letters",
         net("\xEF\xBC\xB1\xEF\xBD\x95\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8D"
             "\xEF\xBD\x8F"),
         false},
        {"EWMH title wins over the ICCCM one", netWins, false},
        {"never shown (like a toolkit's hidden helper windows)", unmapped, false},
    };
}

// The search as the starting copy runs it, against windows of another program: which titles
// stop the start, with and without a window manager. A window of another program is never
// touched: it stays where it is, and the active window does not change.
void CheckTitles(XSession& x) {
    Env display("DISPLAY", x.Display().c_str());
    Env platform("QT_QPA_PLATFORM", "xcb");
    const xcb_window_t other = x.CreateWindow({.netWmName = "other"});
    if (x.HasWindowManager()) {
        x.Activate(other);
        ASSERT_TRUE(x.WaitFor([&] { return x.ActiveWindow() == other; }, 5s));
    }
    for (const TitleCase& c : TitleCases()) {
        SCOPED_TRACE(c.what);
        const xcb_window_t w = x.CreateWindow(c.want);
        if (x.HasWindowManager() && c.want.map) {
            // The manager gives a new window the focus; take it back to the other one.
            ASSERT_TRUE(x.WaitFor([&] { return x.WmState(w) == kNormal; }, 5s));
            x.Activate(other);
            ASSERT_TRUE(x.WaitFor([&] { return x.ActiveWindow() == other; }, 5s));
        }
        EXPECT_EQ(HandOverToRunningCopy(), c.stops);
        x.Sync();
        if (x.HasWindowManager()) {
            EXPECT_EQ(x.ActiveWindow(), other);
        }
        x.DestroyWindow(w);
    }
}

TEST(InstanceSearch, TitlesWithWindowManager) {
    XSession x(true);
    CheckTitles(x);
}

TEST(InstanceSearch, TitlesWithoutWindowManager) {
    XSession x(false);
    CheckTitles(x);

    // Without a manager to list the clients, a window inside a frame-like parent still counts.
    Env display("DISPLAY", x.Display().c_str());
    Env platform("QT_QPA_PLATFORM", "xcb");
    const xcb_window_t frame = x.CreateWindow({});
    x.CreateWindow({.netWmName = "quelmo", .parent = frame});
    EXPECT_TRUE(HandOverToRunningCopy());
}

// Which display system the copy would use decides whether there is anything to search.
TEST(InstanceSearch, OnlyWhereQtWouldUseX11) {
    XSession x(false);
    x.CreateWindow({.netWmName = "Quelmo"});

    Env display("DISPLAY", x.Display().c_str());
    Env platform("QT_QPA_PLATFORM", nullptr);
    struct Case {
        const char* platform;
        bool stops;
    };
    for (const Case& c :
         {Case{nullptr, true}, Case{"", true}, Case{"xcb", true}, Case{"xcb:nograb", true},
          Case{"xcb;offscreen", true}, Case{"offscreen", false}, Case{"wayland", false},
          Case{"minimal", false}}) {
        SCOPED_TRACE(c.platform ? c.platform : "(unset)");
        platform.Set(c.platform);
        EXPECT_EQ(HandOverToRunningCopy(), c.stops);
    }

    platform.Set("xcb");
    display.Set(nullptr);
    EXPECT_FALSE(HandOverToRunningCopy()) << "no DISPLAY";
    display.Set(":65000");
    EXPECT_FALSE(HandOverToRunningCopy()) << "no server on the display";
}

// The program itself, started twice on a real X server.
class InstanceProcess : public ::testing::Test {
protected:
    void Start(bool windowManager) {
        x_.emplace(windowManager);
        exe_ = fs::path(dir_.Path()) / "quelmo";
        // Each copy of the test runs its own executable, so that what the program writes
        // beside itself stays in this test's folder.
        fs::copy_file(QUELMO_EXE, exe_);
    }
    Child Launch() { return Child({exe_.string()}, x_->Environment()); }
    xcb_window_t WaitForMainWindow() {
        std::vector<xcb_window_t> found;
        const bool shown = x_->WaitFor(
            [&] {
                found = x_->ViewableWithClass("quelmo");
                return !found.empty();
            },
            20s);
        return shown ? found.front() : xcb_window_t{XCB_WINDOW_NONE};
    }
    // A second start: it must end at once with 0 and create no window at all.
    void SecondStartHandsOver() {
        CreationWatch watch(x_->Display());
        Child second = Launch();
        EXPECT_EQ(second.Wait(2s), std::optional<int>(0));
        EXPECT_EQ(watch.Created(), std::vector<xcb_window_t>{});
    }
    bool HasFocus(xcb_window_t w) { return x_->IsOrContains(w, x_->InputFocus()); }

    TempDir dir_;
    std::optional<XSession> x_;
    fs::path exe_;
};

TEST_F(InstanceProcess, SecondStartBringsRunningCopyForward) {
    Start(true);
    Child first = Launch();
    const xcb_window_t q = WaitForMainWindow();
    ASSERT_NE(q, XCB_WINDOW_NONE);

    const xcb_window_t other = x_->CreateWindow({.netWmName = "other"});
    x_->Activate(other);
    ASSERT_TRUE(x_->WaitFor([&] { return x_->ActiveWindow() == other; }, 5s));

    SecondStartHandsOver();
    EXPECT_TRUE(x_->WaitFor([&] { return x_->ActiveWindow() == q && HasFocus(q); }, 2s));
    EXPECT_EQ(x_->ViewableWithClass("quelmo"), std::vector<xcb_window_t>{q});
    EXPECT_FALSE(first.Wait(0ms)) << "the running copy went on running";
}

TEST_F(InstanceProcess, MinimisedCopyComesBackWithFocus) {
    Start(true);
    Child first = Launch();
    const xcb_window_t q = WaitForMainWindow();
    ASSERT_NE(q, XCB_WINDOW_NONE);
    x_->Minimise(q);
    ASSERT_TRUE(x_->WaitFor([&] { return x_->WmState(q) == kIconic && !x_->Viewable(q); }, 5s));

    SecondStartHandsOver();
    EXPECT_TRUE(x_->WaitFor(
        [&] {
            return x_->WmState(q) == kNormal && x_->Viewable(q) && x_->ActiveWindow() == q &&
                   HasFocus(q);
        },
        2s));
}

TEST_F(InstanceProcess, ForeignWindowKeepsProgramFromStartingAndIsLeftAlone) {
    Start(true);
    const xcb_window_t foreign = x_->CreateWindow({.netWmName = "quelmo"});
    const xcb_window_t other = x_->CreateWindow({.netWmName = "other"});
    ASSERT_TRUE(x_->WaitFor([&] { return x_->WmState(foreign) == kNormal; }, 5s));
    x_->Minimise(foreign);
    x_->Activate(other);
    ASSERT_TRUE(x_->WaitFor(
        [&] { return x_->WmState(foreign) == kIconic && x_->ActiveWindow() == other; }, 5s));

    SecondStartHandsOver();
    x_->Sync();
    EXPECT_EQ(x_->WmState(foreign), std::optional<std::uint32_t>(kIconic));
    EXPECT_FALSE(x_->Viewable(foreign));
    EXPECT_EQ(x_->ActiveWindow(), other);
    EXPECT_TRUE(x_->ViewableWithClass("quelmo").empty());
}

TEST_F(InstanceProcess, SecondStartWithoutWindowManager) {
    Start(false);
    Child first = Launch();
    const xcb_window_t q = WaitForMainWindow();
    ASSERT_NE(q, XCB_WINDOW_NONE);

    // Another window on top of it, with the keyboard.
    const xcb_window_t other = x_->CreateWindow({.netWmName = "other"});
    xcb_set_input_focus(x_->Conn(), XCB_INPUT_FOCUS_POINTER_ROOT, other, XCB_CURRENT_TIME);
    x_->Sync();
    ASSERT_TRUE(HasFocus(other));

    SecondStartHandsOver();
    EXPECT_TRUE(x_->WaitFor([&] { return HasFocus(q); }, 2s));
    const auto stack = x_->RootStack();
    const auto posQ = std::find(stack.begin(), stack.end(), q);
    const auto posOther = std::find(stack.begin(), stack.end(), other);
    ASSERT_NE(posQ, stack.end());
    EXPECT_GT(posQ, posOther) << "the running copy is stacked above the other window";
    EXPECT_FALSE(first.Wait(0ms));
}

} // namespace
} // namespace quelmo::testing
