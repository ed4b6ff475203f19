#pragma once

#include <utility>

namespace fsdk {

// An operation's outcome: an error code of enumeration E whose value Ok (0)
// means success, and its text through what(). Every error enumeration of the
// SDK has a toString() overload in namespace fsdk.
template <class E>
class Result {
public:
    using ErrorType = E;

    Result() noexcept : m_error(E::Ok) {}
    Result(E error) noexcept : m_error(error) {}

    E getError() const noexcept { return m_error; }
    bool isOk() const noexcept { return m_error == E::Ok; }
    bool isError() const noexcept { return !isOk(); }
    explicit operator bool() const noexcept { return isOk(); }
    const char* what() const noexcept { return toString(m_error); }

private:
    E m_error;
};

// A result with a value, meaningful when the result is Ok.
template <class E, class V>
class ResultValue : public Result<E> {
public:
    using ValueType = V;

    ResultValue() = default;
    ResultValue(E error) : Result<E>(error), m_value() {}
    ResultValue(E error, V value) : Result<E>(error), m_value(std::move(value)) {}

    const Result<E>& getResult() const noexcept { return *this; }
    const V& getValue() const& noexcept { return m_value; }
    V& getValue() & noexcept { return m_value; }
    V&& getValue() && noexcept { return std::move(m_value); }
    V valueOr(V other) const { return this->isOk() ? m_value : other; }

private:
    V m_value{};
};

template <class E>
Result<E> makeResult(E error) noexcept {
    return Result<E>(error);
}

template <class E, class V>
ResultValue<E, V> makeResultValue(E error, V value) {
    return ResultValue<E, V>(error, std::move(value));
}

}  // namespace fsdk
