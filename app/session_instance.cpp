#include "app/session_instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace quelmo {
namespace {

bool PrivateDirectory(const std::string& path) {
    struct stat st {};
    // lstat: a symbolic link planted in /tmp must not lead us into someone else's folder.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Connects to the running copy's socket and leaves the message in it. The running copy reads
// it when its event loop gets to it; nothing here waits for that.
bool PassTo(const std::string& socketPath, const HandOverMessage& message) {
    sockaddr_un addr{};
    if (!FillAddress(socketPath, addr))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A running copy that does not get round to accepting (its queue full, the process
    // stopped) must not hold this one up: connect and send give up after a while.
    const timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (connected)
        WriteAll(fd, EncodeHandOver(message));
    close(fd);
    return connected;
}

int Listen(const std::string& socketPath) {
    sockaddr_un addr{};
    if (!FillAddress(socketPath, addr))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Whoever held the lock before us has ended; a socket file it left is dead.
    unlink(socketPath.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::optional<std::string> SessionInstance::PrivateFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && PrivateDirectory(runtime))
        return std::string(runtime);
    std::string fallback = "/tmp/quelmo-" + std::to_string(geteuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (PrivateDirectory(fallback))
        return fallback;
    return std::nullopt;
}

std::string SessionInstance::DisplayKey() {
    std::string key;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if (wayland != nullptr && wayland[0] != '\0') {
        key = std::string("wayland-") + wayland;
    } else if (x11 != nullptr && x11[0] != '\0') {
        std::string display = x11;
        // ":1" and ":1.0" are one display.
        const std::size_t colon = display.rfind(':');
        const std::size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
        if (colon != std::string::npos && dot != std::string::npos)
            display.erase(dot);
        key = "x11-" + display;
    } else {
        key = "none";
    }
    for (char& c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_'))
            c = '_';
    // Socket paths are short (108 bytes): a very long display name is shortened to a hash.
    if (key.size() > 48) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : key)
            h = (h ^ c) * 1099511628211ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        key = std::string("long-") + hex;
    }
    return key;
}

SessionInstance SessionInstance::Claim(const HandOverMessage& message,
                                       std::chrono::milliseconds patience) {
    SessionInstance s;
    const std::optional<std::string> folder = PrivateFolder();
    if (!folder)
        return s;
    const std::string base = *folder + "/quelmo-" + DisplayKey();
    const std::string socketPath = base + ".socket";
    s.lockFd_ = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (s.lockFd_ < 0)
        return s;

    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (flock(s.lockFd_, LOCK_EX | LOCK_NB) == 0) {
            s.outcome_ = Outcome::Running;
            s.listenFd_ = Listen(socketPath);
            return s;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            close(s.lockFd_);
            s.lockFd_ = -1;
            return s;
        }
        // The holder binds its socket right after taking the lock, so a refused connection
        // means a copy a moment away from listening, or one that has just ended.
        if (PassTo(socketPath, message) || std::chrono::steady_clock::now() >= deadline) {
            // Past the deadline the holder still runs (it holds the lock) but does not listen:
            // it is the running copy all the same, and this one must not start.
            s.outcome_ = Outcome::HandedOver;
            return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SessionInstance::SessionInstance(SessionInstance&& other) noexcept
    : outcome_(other.outcome_), lockFd_(other.lockFd_), listenFd_(other.listenFd_) {
    other.lockFd_ = -1;
    other.listenFd_ = -1;
}

SessionInstance::~SessionInstance() {
    if (listenFd_ >= 0)
        close(listenFd_);
    if (lockFd_ >= 0)
        close(lockFd_);
}

int SessionInstance::TakeListeningSocket() {
    const int fd = listenFd_;
    listenFd_ = -1;
    return fd;
}

} // namespace quelmo
