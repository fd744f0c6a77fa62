// Whole-process start-up: the time from exec until the program's window is mapped on an X
// server, and the program's resident memory at that moment, for Quelmo and two reference
// windows side by side. Each round runs all three, in an order that rotates through every
// permutation, so that all of them see the same machine and none is always first after another.
//
//   startup_driver [--runs N] [--quelmo PATH] [--bare PATH] [--bare-text PATH]
//
// The targets are set against the bare window that draws one line of Japanese text in the same
// font families as Quelmo (a Japanese window cannot do without a CJK face); the plain bare window
// is shown beside them for information.
//
// It starts its own Xvfb (no window manager: a map request goes straight to the server, so
// the time is the program's own) and watches the root window for MapNotify, so the moment
// is the server's event, not a poll.

#include "tests/support/xvfb.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "startup_driver: %s\n", why.c_str());
    std::exit(2);
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> a, e;
    for (const auto& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env)
        e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        Die("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// CPU time the process has used so far, all threads, from the scheduler's own accounting:
// less sensitive than wall time to whatever else the machine is doing.
double CpuMs(pid_t pid) {
    double ns = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        double run = 0;
        if (in >> run)
            ns += run;
    }
    return ns / 1e6;
}

struct Sample {
    double ms;
    long rssKiB;
    double cpuMs;
};

class Bench {
public:
    explicit Bench(std::string display) : display_(std::move(display)) {
        conn_ = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(conn_))
            Die("cannot connect to " + display_);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_);
        for (char** p = environ; *p; ++p) {
            std::string_view v(*p);
            if (!v.starts_with("DISPLAY=") && !v.starts_with("QT_QPA_PLATFORM="))
                env_.emplace_back(v);
        }
        env_.push_back("DISPLAY=" + display_);
        env_.push_back("QT_QPA_PLATFORM=xcb");
    }
    ~Bench() { xcb_disconnect(conn_); }

    Sample Run(const std::string& exe) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_))
            std::free(ev);
        const auto t0 = Clock::now();
        const pid_t pid = Spawn({exe}, env_);
        xcb_window_t mapped = XCB_WINDOW_NONE;
        while (mapped == XCB_WINDOW_NONE) {
            xcb_generic_event_t* ev = Next(10000);
            if (!ev)
                Die(exe + " mapped no window within 10 s");
            if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                auto* m = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                if (m->event == root_)
                    mapped = m->window;
            }
            std::free(ev);
        }
        const auto t1 = Clock::now();
        const long rss = RssKiB(pid);
        const double cpu = CpuMs(pid);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        // The next run starts only once the server has taken this window away.
        for (bool gone = false; !gone;) {
            xcb_generic_event_t* ev = Next(10000);
            if (!ev)
                Die("window of " + exe + " did not go away");
            if ((ev->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window == mapped)
                gone = true;
            std::free(ev);
        }
        return {std::chrono::duration<double, std::milli>(t1 - t0).count(), rss, cpu};
    }

private:
    xcb_generic_event_t* Next(int timeoutMs) {
        for (;;) {
            if (xcb_generic_event_t* ev = xcb_poll_for_event(conn_))
                return ev;
            if (xcb_connection_has_error(conn_))
                Die("X connection lost");
            pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return nullptr;
        }
    }

    std::string display_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::vector<std::string> env_;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Summary {
    double ms, msMin, msMax, mib, cpu;
};

Summary Summarise(const std::vector<Sample>& s) {
    std::vector<double> ms, mib, cpu;
    for (const Sample& x : s) {
        ms.push_back(x.ms);
        mib.push_back(x.rssKiB / 1024.0);
        cpu.push_back(x.cpuMs);
    }
    return {Median(ms), *std::min_element(ms.begin(), ms.end()),
            *std::max_element(ms.begin(), ms.end()), Median(mib), Median(cpu)};
}

} // namespace

int main(int argc, char** argv) {
    int runs = 30;
    std::string quelmo = QUELMO_EXE, bare = BARE_EXE, bareText = BARE_TEXT_EXE;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view k(argv[i]);
        if (k == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (k == "--quelmo")
            quelmo = argv[i + 1];
        else if (k == "--bare")
            bare = argv[i + 1];
        else if (k == "--bare-text")
            bareText = argv[i + 1];
        else
            Die("unknown option " + std::string(k));
    }

    // Quelmo keeps its settings beside itself: run a copy in a folder of our own.
    char tmpl[] = "/tmp/quelmo-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        Die("mkdtemp");
    const fs::path dir(tmpl);
    fs::copy_file(quelmo, dir / "quelmo");
    quelmo = (dir / "quelmo").string();

    int fds[2];
    if (pipe(fds) != 0)
        Die("pipe");
    const pid_t xvfb = Spawn({"/usr/bin/Xvfb", "-noreset", "-displayfd", std::to_string(fds[1]),
                              "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                             {"PATH=/usr/bin:/bin"});
    close(fds[1]);
    const std::string number = quelmo::testing::ReadXvfbDisplayNumber(fds[0]);
    if (number.empty())
        Die("Xvfb did not start");

    std::vector<Sample> q, b, t;
    {
        Bench bench(":" + number);
        bench.Run(quelmo); // warm the caches (fontconfig, page cache) for all three
        bench.Run(bare);
        bench.Run(bareText);
        int order[] = {0, 1, 2};
        for (int i = 0; i < runs; ++i) {
            for (const int which : order) {
                if (which == 0)
                    q.push_back(bench.Run(quelmo));
                else if (which == 1)
                    b.push_back(bench.Run(bare));
                else
                    t.push_back(bench.Run(bareText));
            }
            std::next_permutation(std::begin(order), std::end(order));
        }
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    fs::remove_all(dir);

    const Summary sq = Summarise(q), sb = Summarise(b), st = Summarise(t);
    std::printf("exec to MapNotify on Xvfb, %d alternating runs each (medians)\n", runs);
    std::printf("%-12s %9s %9s %9s %10s %9s\n", "program", "time ms", "min ms", "max ms", "RSS MiB",
                "CPU ms");
    const auto row = [](const char* name, const Summary& x, const char* note) {
        std::printf("%-12s %9.1f %9.1f %9.1f %10.1f %9.1f%s\n", name, x.ms, x.msMin, x.msMax, x.mib,
                    x.cpu, note);
    };
    row("bare Qt", sb, "");
    row("bare + text", st, "");
    row("quelmo", sq, "");
    const double tr = sq.ms / st.ms, mr = sq.mib / st.mib;
    std::printf("against bare + text: time %.2f x (target <= 1.50)  memory %.2f x (target <= 1.30)"
                "  %s   CPU %.2f x\n",
                tr, mr, tr <= 1.5 && mr <= 1.3 ? "MET" : "NOT MET", sq.cpu / st.cpu);
    std::printf("against bare Qt:     time %.2f x  memory %.2f x  CPU %.2f x   (information)\n",
                sq.ms / sb.ms, sq.mib / sb.mib, sq.cpu / sb.cpu);
    return 0;
}
