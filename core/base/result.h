#pragma once

#include <string>
#include <utility>

namespace quelmo {

// Whether an operation did what it was asked, and when not, why: in the words the standard error
// box shows. A failure the caller expects and decides on travels as this value, never as an
// exception.
struct [[nodiscard]] Result {
    bool ok = true;
    std::string why; // empty on success

    static Result Failed(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

} // namespace quelmo
