/*
 * Lets a function return either a value or an error without throwing. A function returns its T
 * directly, or returns unexpected(message), whose Unexpected wrapper converts implicitly to the
 * failed state of whichever Result the function declares. Callers test has_value() or the bool
 * conversion before they read, because value() and error() each assert that their own state is the
 * current one.
 */
#pragma once

// A small stand-in for std::expected (C++23), offering only the subset this project uses:
// has_value(), value(), error(), operator*, operator->, and explicit bool. Failures are
// values throughout the code base; nothing throws across GLib callbacks.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <typename E>
class Unexpected {
public:
    explicit Unexpected(E error) : m_error(std::move(error)) {}
    E& error() & { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

inline Unexpected<std::string> unexpected(std::string message) {
    return Unexpected<std::string>(std::move(message));
}

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
public:
    // The alternative is chosen by index and not by type, so T and E may be the same type: in
    // Result<std::string> both are std::string.
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    template <typename F>
    Result(Unexpected<F> error)  // NOLINT
        : m_storage(std::in_place_index<1>, E(std::move(error).error())) {}

    bool has_value() const { return m_storage.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & {
        assert(has_value());
        return std::get<0>(m_storage);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(m_storage);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(m_storage));
    }
    const E& error() const& {
        assert(!has_value());
        return std::get<1>(m_storage);
    }
    E&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(m_storage));
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    // A named object is an lvalue even in this overload, so *this is moved again to reach the
    // rvalue value().
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> m_storage;
};

// Result<void>: success carries nothing.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <typename F>
    Result(Unexpected<F> error) : m_error(E(std::move(error).error())), m_failed(true) {}  // NOLINT

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }
    const E& error() const& {
        assert(m_failed);
        return m_error;
    }

private:
    // On success this holds a default-constructed E, so E needs a default constructor; m_failed
    // alone tells the states apart, even for an empty message.
    E m_error{};
    bool m_failed = false;
};

}  // namespace base
