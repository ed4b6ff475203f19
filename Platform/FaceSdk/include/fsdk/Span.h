/*
 * A non-owning pointer-and-length view over contiguous elements the caller keeps alive. It can be
 * built from a pointer and count, a C array, a std::vector, a std::array or another span. Indexing
 * and begin/end let range-for loops walk it.
 */
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace fsdk {

// A view of contiguous elements owned by the caller.
template <class T>
class Span {
public:
    // An empty span has null data and size 0, so begin() equals end() and a loop over it runs zero
    // times.
    Span() noexcept = default;
    Span(T* data, size_t size) noexcept : m_data(data), m_size(size) {}
    template <size_t N>
    Span(T (&array)[N]) noexcept : m_data(array), m_size(N) {}
    // Only element types whose arrays convert to arrays of T are accepted, such as int to const
    // int. A derived-to-base pairing is rejected, because those array pointers do not convert.
    template <class U, class A, class = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    Span(std::vector<U, A>& v) noexcept : m_data(v.data()), m_size(v.size()) {}
    // A const vector yields const elements, so this constructor applies only when T is
    // const-qualified.
    template <class U, class A, class = std::enable_if_t<std::is_convertible_v<const U (*)[], T (*)[]>>>
    Span(const std::vector<U, A>& v) noexcept : m_data(v.data()), m_size(v.size()) {}
    template <class U, size_t N, class = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    Span(std::array<U, N>& a) noexcept : m_data(a.data()), m_size(N) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    Span(const Span<U>& other) noexcept : m_data(other.data()), m_size(other.size()) {}

    T* data() const noexcept { return m_data; }
    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // i must be below size(); the index is not checked.
    T& operator[](size_t i) const noexcept { return m_data[i]; }
    T* begin() const noexcept { return m_data; }
    T* end() const noexcept { return m_data + m_size; }

private:
    T* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace fsdk
