#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "fsdk/IRefCounted.h"

namespace fsdk {

// Strong reference to an SDK object. Ref(p) shares p (takes a reference);
// acquire(p) adopts the one reference a creator handed over.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    explicit Ref(T* p) noexcept : m_ptr(p) {
        if (m_ptr)
            m_ptr->retain();
    }
    Ref(const Ref& other) noexcept : Ref(other.m_ptr) {}
    Ref(Ref&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) noexcept : Ref(static_cast<T*>(other.get())) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : m_ptr(other.detach()) {}
    ~Ref() { reset(); }

    Ref& operator=(const Ref& other) noexcept {
        if (this != &other)
            assign(other.m_ptr);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
        }
        return *this;
    }
    Ref& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    // Shares p: takes a new reference.
    Ref& assign(T* p) noexcept {
        if (p)
            p->retain();
        T* old = m_ptr;
        m_ptr = p;
        if (old)
            old->release();
        return *this;
    }
    // Adopts the reference the caller holds on p.
    Ref& acquire(T* p) noexcept {
        T* old = m_ptr;
        m_ptr = p;
        if (old && old != p)
            old->release();
        return *this;
    }
    // Gives the reference up to the caller without releasing it.
    T* detach() noexcept {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }
    void reset() noexcept {
        if (m_ptr) {
            T* p = m_ptr;
            m_ptr = nullptr;
            p->release();
        }
    }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool isNull() const noexcept { return m_ptr == nullptr; }
    int32_t getRefCount() const noexcept { return m_ptr ? m_ptr->getRefCount() : 0; }

    // Another view of the same object (a new reference), null when it is not a U.
    template <class U>
    Ref<U> as() const noexcept {
        return Ref<U>(dynamic_cast<U*>(m_ptr));
    }

private:
    T* m_ptr = nullptr;
};

template <class T, class U>
bool operator==(const Ref<T>& a, const Ref<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const Ref<T>& a, const Ref<U>& b) noexcept {
    return a.get() != b.get();
}
template <class T>
bool operator==(const Ref<T>& a, std::nullptr_t) noexcept {
    return a.isNull();
}
template <class T>
bool operator!=(const Ref<T>& a, std::nullptr_t) noexcept {
    return !a.isNull();
}

// Adopts the reference a creator handed over with p.
template <class T>
Ref<T> acquire(T* p) noexcept {
    Ref<T> r;
    r.acquire(p);
    return r;
}

// Takes a new reference to p.
template <class T>
Ref<T> share(T* p) noexcept {
    return Ref<T>(p);
}

// Creates an object of an implementation class and adopts it.
template <class T, class... Args>
Ref<T> make_ref(Args&&... args) {
    return acquire(new T(std::forward<Args>(args)...));
}

// Weak reference: keeps only the counter alive; lock() gives a strong
// reference while the object lives, null afterwards.
template <class T>
class WeakRef {
public:
    WeakRef() noexcept = default;
    WeakRef(std::nullptr_t) noexcept {}
    WeakRef(const Ref<T>& ref) noexcept { set(ref.get()); }
    WeakRef(const WeakRef& other) noexcept : m_ptr(other.m_ptr), m_counter(other.m_counter) {
        if (m_counter)
            m_counter->retainWeak();
    }
    WeakRef(WeakRef&& other) noexcept : m_ptr(other.m_ptr), m_counter(other.m_counter) {
        other.m_ptr = nullptr;
        other.m_counter = nullptr;
    }
    ~WeakRef() { reset(); }

    WeakRef& operator=(const WeakRef& other) noexcept {
        if (this != &other) {
            if (other.m_counter)
                other.m_counter->retainWeak();
            reset();
            m_ptr = other.m_ptr;
            m_counter = other.m_counter;
        }
        return *this;
    }
    WeakRef& operator=(WeakRef&& other) noexcept {
        if (this != &other) {
            reset();
            std::swap(m_ptr, other.m_ptr);
            std::swap(m_counter, other.m_counter);
        }
        return *this;
    }
    WeakRef& operator=(const Ref<T>& ref) noexcept {
        reset();
        set(ref.get());
        return *this;
    }
    WeakRef& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    Ref<T> lock() const noexcept {
        if (m_counter && m_counter->tryRetainStrong())
            return fsdk::acquire(m_ptr);
        return {};
    }
    bool expired() const noexcept { return !m_counter || m_counter->strongCount() == 0; }
    void reset() noexcept {
        if (m_counter)
            m_counter->releaseWeak();
        m_counter = nullptr;
        m_ptr = nullptr;
    }

private:
    void set(T* p) noexcept {
        if (p) {
            m_counter = p->getRefCounter();
            m_counter->retainWeak();
            m_ptr = p;
        }
    }

    T* m_ptr = nullptr;
    RefCounter* m_counter = nullptr;
};

}  // namespace fsdk
