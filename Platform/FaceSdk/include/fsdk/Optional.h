/*
 * Wraps std::optional<T> and offers both camelCase and std-style names for the same operations.
 * valid, has_value and the bool conversion all test one state, and value, operator* and operator->
 * all reach the stored value through check().
 */
#pragma once

#include <optional>
#include <stdexcept>
#include <utility>

namespace fsdk {

// A value that may be absent. value() on an absent value throws
// std::logic_error("bad_optional_access").
template <class T>
class Optional {
public:
    Optional() noexcept = default;
    // Not explicit, so a plain T converts implicitly into a present Optional.
    Optional(const T& value) : m_value(value) {}
    Optional(T&& value) : m_value(std::move(value)) {}

    Optional& operator=(const T& value) {
        m_value = value;
        return *this;
    }
    Optional& operator=(T&& value) {
        m_value = std::move(value);
        return *this;
    }

    bool valid() const noexcept { return m_value.has_value(); }
    bool has_value() const noexcept { return m_value.has_value(); }
    explicit operator bool() const noexcept { return m_value.has_value(); }

    T& value() & {
        check();
        return *m_value;
    }
    const T& value() const& {
        check();
        return *m_value;
    }
    // The fallback is taken by value, so it is constructed even when a value is present; value_or
    // only forwards to this.
    T valueOr(T other) const { return m_value ? *m_value : other; }
    T value_or(T other) const { return valueOr(std::move(other)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <class... Args>
    T& emplace(Args&&... args) {
        // Destroys any held value before constructing the new one in place.
        return m_value.emplace(std::forward<Args>(args)...);
    }
    void reset() noexcept { m_value.reset(); }

private:
    void check() const {
        if (!m_value)
            throw std::logic_error("bad_optional_access");
    }
    std::optional<T> m_value;
};

}  // namespace fsdk
