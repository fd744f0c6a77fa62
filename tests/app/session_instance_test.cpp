/*
 * Checks the hand-over between copies in three stages: the message's text form, the claim of the
 * lock with its socket, and the window that reacts to what arrives. All claims are made inside the
 * one test process, so a "running copy" is simply a SessionInstance object kept alive. The
 * environment chooses folder and display, so it has to be set before a Claim. What a claim sends
 * is read either by hand from the first instance's socket or by a HandOverListener.
 */
#include "app/handover.h"
#include "app/handover_listener.h"
#include "app/session_instance.h"
#include "tests/app/xsession.h"

#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Lets a QVariant carry the message, which is how QSignalSpy stores the signal's argument for
// value<HandOverMessage>() to read back.
Q_DECLARE_METATYPE(quelmo::HandOverMessage)

namespace quelmo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Outcome = SessionInstance::Outcome;

TEST(HandOverMessage, RoundTripsAndRefusesWhatIsNotOne) {
    const HandOverMessage both{"kwin-4711_TIME123", "xfce4-panel-12-host-_TIME98765"};
    for (const HandOverMessage& m :
         {both, HandOverMessage{}, HandOverMessage{"t", ""}, HandOverMessage{"", "id with blank"}})
        EXPECT_EQ(DecodeHandOver(EncodeHandOver(m)), m) << EncodeHandOver(m);

    // The longest value still accepted; "a value too long" below adds a single byte to it.
    const std::string longest(kMaxHandOverValue, 'x');
    EXPECT_EQ(DecodeHandOver("XDG_ACTIVATION_TOKEN=" + longest + "\n"),
              (HandOverMessage{longest, ""}));

    struct Bad {
        std::string bytes;
        const char* why;
    };
    for (const Bad& b : {
             Bad{"XDG_ACTIVATION_TOKEN=abc", "no final line break"},
             Bad{"HOME=/root\n", "a name that is not a token"},
             Bad{"XDG_ACTIVATION_TOKEN\n", "no ="},
             Bad{"XDG_ACTIVATION_TOKEN=a\nXDG_ACTIVATION_TOKEN=b\n", "a name given twice"},
             Bad{"DESKTOP_STARTUP_ID=a\x1b[2Jb\n", "a control character"},
             Bad{"DESKTOP_STARTUP_ID=\xe3\x81\x82\n", "not ASCII"},
             Bad{"XDG_ACTIVATION_TOKEN=" + longest + "x\n", "a value too long"},
             Bad{std::string(kMaxHandOverMessage + 1, '\n'), "too many bytes"},
         })
        EXPECT_EQ(DecodeHandOver(b.bytes), std::nullopt) << b.why;

    // What cannot travel is not sent at all.
    EXPECT_EQ(EncodeHandOver({"bad\ntoken", std::string(kMaxHandOverValue + 1, 'x')}), "");
}

// Sets a variable, or unsets it for nullopt, until the end of the scope. Objects for the same name
// may be nested, since destruction in reverse order puts back each earlier value in turn.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied before Set runs, because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }

private:
    void Set(const std::optional<std::string>& v) {
        if (v)
            setenv(name_, v->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    // nullopt when the variable was unset before, so that it is removed again and not left behind
    // empty.
    std::optional<std::string> old_;
};

// Every copy of one test process claims in its own private folder and on a display of its own,
// so that nothing else that runs at the same time meets it.
class SessionClaim : public ::testing::Test {
protected:
    // The display number lies between 40000 and 59999: process 4711 gets ":44711", process 25000
    // gets ":45000". WAYLAND_DISPLAY is unset so that a surrounding Wayland session does not
    // affect the claims.
    SessionClaim()
        : runtime_("XDG_RUNTIME_DIR", dir_.Path()), wayland_("WAYLAND_DISPLAY", std::nullopt),
          display_("DISPLAY", ":" + std::to_string(40000 + getpid() % 20000)) {}

    // Takes one connection and reads until the peer closes it. accept blocks while nobody has
    // connected, so call this after a Claim that handed over. A failed accept gives an empty
    // string.
    static std::string ReadAll(int listening) {
        const int peer = accept(listening, nullptr, nullptr);
        std::string bytes;
        char buf[256];
        ssize_t n;
        while (peer >= 0 && (n = read(peer, buf, sizeof buf)) > 0)
            bytes.append(buf, static_cast<std::size_t>(n));
        if (peer >= 0)
            close(peer);
        return bytes;
    }

    // Must stay declared before the variables: runtime_ needs its path during construction.
    TempDir dir_;
    ScopedEnv runtime_, wayland_, display_;
};

TEST_F(SessionClaim, OneHoldsTheLockAndTheOthersPassTheirTokens) {
    SessionInstance first = SessionInstance::Claim({});
    ASSERT_EQ(first.Result(), Outcome::Running);
    // The test closes this descriptor itself; `first` goes on holding the lock.
    const int listening = first.TakeListeningSocket();
    ASSERT_GE(listening, 0);

    const HandOverMessage tokens{"wayland-token", "x11-id_TIME42"};
    // Nobody has accepted yet when Claim returns: the connection and its few bytes wait in the
    // kernel, so one thread can play both sides.
    const SessionInstance second = SessionInstance::Claim(tokens);
    EXPECT_EQ(second.Result(), Outcome::HandedOver);
    EXPECT_EQ(ReadAll(listening), EncodeHandOver(tokens));
    EXPECT_EQ(SessionInstance::Claim({}).Result(), Outcome::HandedOver);
    close(listening);
}

TEST_F(SessionClaim, LockHeldWithoutListenerStillKeepsOthersOut) {
    SessionInstance first = SessionInstance::Claim({});
    ASSERT_EQ(first.Result(), Outcome::Running);
    close(first.TakeListeningSocket());

    const auto start = std::chrono::steady_clock::now();
    // The second argument limits the wait for a listener; after it, the held lock alone decides
    // the outcome.
    EXPECT_EQ(SessionInstance::Claim({}, 300ms).Result(), Outcome::HandedOver);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "it waited for a listener";
}

TEST_F(SessionClaim, LockIsFreeAgainOnceTheRunningCopyHasEnded) {
    { SessionInstance first = SessionInstance::Claim({}); }
    // The socket file the first copy left behind is taken over.
    SessionInstance next = SessionInstance::Claim({}, 300ms);
    ASSERT_EQ(next.Result(), Outcome::Running);
    const int listening = next.TakeListeningSocket();
    EXPECT_GE(listening, 0);
    EXPECT_EQ(SessionInstance::Claim({"t", ""}).Result(), Outcome::HandedOver);
    // The empty startup id leaves no line of its own in the message.
    EXPECT_EQ(ReadAll(listening), "XDG_ACTIVATION_TOKEN=t\n");
    close(listening);
}

TEST_F(SessionClaim, DisplaysAndFoldersKeepCopiesApart) {
    // Has to live to the end of the test, as the claims below are measured against its lock.
    SessionInstance here = SessionInstance::Claim({});
    ASSERT_EQ(here.Result(), Outcome::Running);
    {
        // The same X display with a screen number is the same display.
        ScopedEnv sameDisplay("DISPLAY", std::string(std::getenv("DISPLAY")) + ".0");
        EXPECT_EQ(SessionInstance::Claim({}, 100ms).Result(), Outcome::HandedOver);
    }
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-" + std::to_string(getpid()));
        // DISPLAY is unchanged here, so Running shows that the Wayland name helps tell sessions
        // apart.
        EXPECT_EQ(SessionInstance::Claim({}).Result(), Outcome::Running);
    }
    {
        TempDir other;
        ScopedEnv folder("XDG_RUNTIME_DIR", other.Path());
        EXPECT_EQ(SessionInstance::Claim({}).Result(), Outcome::Running);
    }
}

TEST_F(SessionClaim, RuntimeFolderOthersMayEnterIsNotUsed) {
    const auto own = getenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(SessionInstance::PrivateFolder(), std::optional<std::string>(own));

    const std::string fallback = "/tmp/quelmo-" + std::to_string(geteuid());
    // The user still owns the folder, but 0755 lets group and others read and enter it, which is
    // enough to refuse it.
    chmod(dir_.Path().c_str(), 0755);
    EXPECT_EQ(SessionInstance::PrivateFolder(), fallback) << "a folder others may enter";
    chmod(dir_.Path().c_str(), 0700);

    const std::string link = dir_.Path() + "/link";
    TempDir target;
    fs::create_directory_symlink(target.Path(), link);
    ScopedEnv viaLink("XDG_RUNTIME_DIR", link);
    EXPECT_EQ(SessionInstance::PrivateFolder(), fallback) << "a symbolic link";
    // Laid over viaLink; at the end the link's path comes back first, then the fixture's folder.
    ScopedEnv relative("XDG_RUNTIME_DIR", "run");
    EXPECT_EQ(SessionInstance::PrivateFolder(), fallback) << "a relative path";

    struct stat st {};
    // lstat does not follow links, so a symbolic link at the fallback path would fail the folder
    // check.
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SessionClaim, RunningWindowHearsTheHandOver) {
    qRegisterMetaType<HandOverMessage>();
    SessionInstance first = SessionInstance::Claim({});
    ASSERT_EQ(first.Result(), Outcome::Running);
    QWidget window;
    window.showMinimized();
    // Declared after the window it points to, so it is destroyed first.
    HandOverListener listener(first.TakeListeningSocket(), &window);
    ASSERT_TRUE(listener.Listening());
    QSignalSpy spy(&listener, &HandOverListener::handedOver);

    const HandOverMessage tokens{"token-1", "id_TIME7"};
    ASSERT_EQ(SessionInstance::Claim(tokens).Result(), Outcome::HandedOver);
    // Waiting runs the event loop, which the listener needs to notice the connection Claim has
    // left behind.
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.at(0).at(0).value<HandOverMessage>(), tokens);
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());

    // A peer that writes nonsense still brings the window forward, with no token.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Spells out the socket's name as Claim forms it; the two must change together.
    const std::string path = dir_.Path() + "/quelmo-" + SessionInstance::DisplayKey() + ".socket";
    // The + 1 takes the closing zero along; the whole path has to fit into sun_path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Eight characters and the line break make 9 bytes. The line holds no known name, so it counts
    // as an empty message.
    ASSERT_EQ(write(fd, "rm -rf /\n", 9), 9);
    close(fd);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.at(1).at(0).value<HandOverMessage>(), HandOverMessage{});

    // A copy started while the running one closes does not bring its window back.
    window.close();
    // `first` still holds the lock although its window is closed, so the new copy ends too; the
    // signal arrives, but the window stays hidden.
    ASSERT_EQ(SessionInstance::Claim({}).Result(), Outcome::HandedOver);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace quelmo::testing
