#pragma once

#include "app/handover.h"

#include <chrono>
#include <optional>
#include <string>

namespace quelmo {

// The session-wide half of the single-instance rule, for every display system (Wayland has no
// window list to search) and without the race of a search: the copy that holds an exclusive
// lock on a file in the user's private runtime folder is the running copy, and it listens on a
// local socket beside it. Every other copy connects, passes its activation tokens and ends.
// Plain POSIX, so that a copy that hands over never builds an application object.
//
// The lock and the socket are named after the display the copy belongs to, so that copies on
// different displays of one user (and tests on private servers) do not meet.
class SessionInstance {
public:
    enum class Outcome {
        Running,     // this copy holds the lock: it is the one that runs
        HandedOver,  // another copy holds it; the tokens were passed if it was listening
        Unavailable, // no private folder or no lock: the window search is all there is
    };

    // Takes the lock or hands `message` to the copy that holds it. A copy that holds the lock
    // but is not listening yet is retried until `patience` has passed.
    static SessionInstance Claim(const HandOverMessage& message,
                                 std::chrono::milliseconds patience = std::chrono::seconds(5));

    SessionInstance(SessionInstance&& other) noexcept;
    SessionInstance& operator=(SessionInstance&&) = delete;
    SessionInstance(const SessionInstance&) = delete;
    ~SessionInstance(); // lets go of the lock; a running copy keeps it until it ends

    Outcome Result() const { return outcome_; }
    // Running: the listening socket, for the window's event loop to accept from; -1 when the
    // socket could not be made (the lock still keeps other copies out). Ownership passes to
    // the caller.
    int TakeListeningSocket();

    // The user's private runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user
    // that nobody else may enter, else /tmp/quelmo-<uid> made and checked the same way.
    static std::optional<std::string> PrivateFolder();
    // The display this copy belongs to, as a file-name-safe text: the Wayland display when one
    // is named, else the X display without its screen number, else "none".
    static std::string DisplayKey();

private:
    SessionInstance() = default;

    Outcome outcome_ = Outcome::Unavailable;
    int lockFd_ = -1;
    int listenFd_ = -1;
};

} // namespace quelmo
