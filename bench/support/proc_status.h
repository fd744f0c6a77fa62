#pragma once

// Memory figures of this process as the kernel reports them in /proc/self/status.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace quelmo::bench {

// The value in kB of a line such as "VmHWM:" (peak resident memory) or "VmRSS:" (resident now);
// -1 when the line is missing.
inline long ProcStatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, keyLength, key) == 0)
            return std::atol(line.c_str() + keyLength);
    return -1;
}

} // namespace quelmo::bench
