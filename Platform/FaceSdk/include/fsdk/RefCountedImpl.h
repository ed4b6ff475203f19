#pragma once

#include <utility>

#include "fsdk/IRefCounted.h"

namespace fsdk {

// Reference counting for an implementation of SDK interface I (the SDK's own
// objects, other engines and test fakes). Objects must be made with new and
// handed to a Ref with acquire(); the last release deletes them.
template <class I>
class RefCountedImpl : public I {
public:
    int32_t retain() noexcept override { return m_counter->retainStrong(); }

    int32_t release() noexcept override {
        RefCounter* const counter = m_counter;
        const int32_t left = counter->releaseStrong();
        if (left == 0) {
            delete this;
            counter->releaseWeak();
        }
        return left;
    }

    int32_t getRefCount() const noexcept override { return m_counter->strongCount(); }
    RefCounter* getRefCounter() const noexcept override { return m_counter; }

protected:
    template <class... Args>
    explicit RefCountedImpl(Args&&... args) : I(std::forward<Args>(args)...), m_counter(new RefCounter) {}

    RefCountedImpl(const RefCountedImpl&) = delete;
    RefCountedImpl& operator=(const RefCountedImpl&) = delete;

    ~RefCountedImpl() override {
        // Still counted only when a constructor threw: nobody else can hold
        // the counter then.
        if (m_counter->strongCount() > 0)
            m_counter->releaseWeak();
    }

private:
    RefCounter* const m_counter;
};

}  // namespace fsdk
