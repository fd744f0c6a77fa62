#pragma once

// Xvfb started with -displayfd writes the number of the display it chose to that descriptor,
// on a line of its own, once it accepts clients.

#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace quelmo::testing {

// Reads that number from the pipe's read end and closes it; empty when no whole line came
// within `limitMs` of quiet.
inline std::string ReadXvfbDisplayNumber(int fd, int limitMs = 10000) {
    std::string number;
    pollfd pfd{fd, POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&pfd, 1, limitMs) > 0) {
        char buf[32];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    const std::size_t end = number.find('\n');
    return end == std::string::npos ? std::string() : number.substr(0, end);
}

} // namespace quelmo::testing
