// Load time and peak memory of 10 MB settings files of hostile shapes, next to a plain 10 MB
// input box, each in a fresh process: from creating the window (which loads the file) to the
// window shown with its boxes laid out. The peak is the process's high-water mark less that of
// the same process opening with no settings file at all (the idle program).
//
// usage: settings_files_bench [--runs N]          all cases, the median of N runs each
//        settings_files_bench --case NAME FILE    one measurement (what the driver runs)
#include "app/heap.h"
#include "bench/support/proc_status.h"
#include "core/settings/commatext.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kSize = 10'000'000;

std::string PlainBox() {
    const std::string line = "<p class=\"note\">色を指定して, HTMLカラーを作成 a b c</p>";
    std::string text;
    while (text.size() < kSize)
        text += line + "\r\n";
    text.resize(kSize);
    return "[fmMain]\r\nedtMoji_text=" +
           quelmo::LinesToCommaText(quelmo::ChangeEndMarker(text, quelmo::MarkerChange::Add)) +
           "\r\n";
}

struct Case {
    const char* name;
    std::string (*make)();
};

const Case kCases[] = {
    {"idle (no file)", nullptr},
    {"plain 10 MB input box", PlainBox},
    {"10 MB of CR bytes", [] { return std::string(kSize, '\r'); }},
    {"10 MB of LF bytes", [] { return std::string(kSize, '\n'); }},
    {"one 10 MB line", [] { return std::string(kSize, 'a'); }},
    {"one 10 MB key", [] { return "[fmMain]\r\n" + std::string(kSize, 'k') + "=1\r\n"; }},
    {"10 MB of entries a=",
     [] {
         std::string s = "[fmMain]\n";
         while (s.size() < kSize)
             s += "a=\n";
         return s;
     }},
    {"10 MB of section heads",
     [] {
         std::string s;
         while (s.size() < kSize)
             s += "[a]\n";
         return s;
     }},
    {"10 MB text field", [] { return "[fmMain]\r\nedtRed_text=" + std::string(kSize, 'x'); }},
    {"10 M commas in edtUrl_CommaText",
     [] { return "[fmMain]\r\nedtUrl_CommaText=" + std::string(kSize, ','); }},
    {"10 M commas in edtMoji_text",
     [] { return "[fmMain]\r\nedtMoji_text=" + std::string(kSize, ','); }},
};

int MeasureOne(int argc, char** argv, const std::string& file) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    quelmo::KeepLargeAllocationsInHeap(); // as the program does
    QApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    quelmo::MainWindow window(quelmo::MainWindowOptions{{}, file, {}});
    window.show();
    QApplication::processEvents();
    std::printf("%lld %ld\n", static_cast<long long>(timer.elapsed()),
                quelmo::bench::ProcStatusKb("VmHWM:"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--case") == 0)
        return MeasureOne(argc, argv, argv[3]);
    int runs = 3;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0)
        runs = std::max(1, std::atoi(argv[2]));

    QTemporaryDir dir;
    long idlePeak = 0;
    std::printf("%-32s %10s %14s\n", "settings file", "load (ms)", "peak (+MB)");
    for (const Case& c : kCases) {
        const std::string file = (dir.path() + QStringLiteral("/quelmo.ini")).toStdString();
        std::remove(file.c_str());
        if (c.make)
            std::ofstream(file, std::ios::binary) << c.make();
        std::vector<long> times, peaks;
        for (int run = 0; run < runs; ++run) {
            const std::string command = std::string("'") + argv[0] + "' --case x '" + file + "'";
            FILE* child = popen(command.c_str(), "r");
            long long ms = 0;
            long peak = 0;
            if (!child || std::fscanf(child, "%lld %ld", &ms, &peak) != 2) {
                std::printf("%-32s failed\n", c.name);
                break;
            }
            pclose(child);
            times.push_back(static_cast<long>(ms));
            peaks.push_back(peak);
        }
        if (times.empty())
            continue;
        std::sort(times.begin(), times.end());
        std::sort(peaks.begin(), peaks.end());
        const long peak = peaks[peaks.size() / 2];
        if (!c.make)
            idlePeak = peak;
        std::printf("%-32s %10ld %14.1f\n", c.name, times[times.size() / 2],
                    static_cast<double>(peak - idlePeak) / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
