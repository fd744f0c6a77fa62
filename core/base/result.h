#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#if __has_include(<expected>)
#include <expected>
#endif

namespace quelmo {

// A value, or why there is none. Every failure a caller expects and decides on travels as a
// Result; exceptions are left for what no caller can plan for (out of memory). Each area has one
// error type, an enum (or a small struct around one) that says what went wrong and carries the
// facts a message needs, never the message: the window turns errors into Japanese text in one
// place, ui/errortexts.h.
//
//     enum class SaveError { FolderMissing, NotWritten };
//     Result<void, SaveError> Save(...) {
//         if (...) return Failure(SaveError::NotWritten);
//         return {};
//     }
//     Result<Address, AddressError> address = ParseAddress(text);
//     if (!address) return Failure(address.error());
//     use(*address);
//
// Where the standard library has std::expected (C++23), Result is std::expected and Failure is
// std::unexpected; otherwise the small type below gives the same names the same meaning.
#if defined(__cpp_lib_expected) && __cpp_lib_expected >= 202202L

template <class T, class E> using Result = std::expected<T, E>;
template <class E> using Failure = std::unexpected<E>;

#else

template <class E> class Failure {
public:
    explicit Failure(E error) : error_(std::move(error)) {}
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};

template <class T, class E> class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Result(Failure<G> failure) : state_(std::in_place_index<1>, std::move(failure).error()) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Only for a Result that holds a value, and error() only for one that does not, as with
    // std::expected.
    T& operator*() & { return std::get<0>(state_); }
    const T& operator*() const& { return std::get<0>(state_); }
    T&& operator*() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    const E& error() const { return std::get<1>(state_); }

    template <class U> T value_or(U&& fallback) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> state_;
};

template <class E> class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G> Result(Failure<G> failure) : error_(std::move(failure).error()) {}

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    const E& error() const { return *error_; }

private:
    std::optional<E> error_; // E need not have a default value
};

template <class E> Failure(E) -> Failure<E>;

#endif

} // namespace quelmo
