// Named properties of a geometry object, read by the host.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include <boost/any.hpp>

#include "ZEL8/ZEL8.h"

namespace ZEL8::VisualPrimitives {

// Values are held as exactly one of std::string, int32_t, bool, double.
using PropertyMap = std::map<std::string, boost::any>;

// Implements the getters of `Iface` over one property map held by value. The
// derived class answers the contracts (for both of its views).
template <class Iface = IPropertiesGetter>
class PropertiesGetterImpl : public Iface {
public:
    explicit PropertiesGetterImpl(const PropertyMap& properties) : m_properties(properties) {}

    // `*size` is the buffer's length on entry and the text's length plus its
    // terminating zero on return; a short buffer (even null with 0, as a
    // size query) gives EBufferTooSmall and is left untouched.
    result_t GetValue(const char* name, char* value, uint32_t* size) const override {
        if (name == nullptr || size == nullptr) return EInvalidParams;
        const std::string* text = nullptr;
        if (const result_t result = find(name, text); result != ENotError) return result;
        const auto needed = static_cast<uint32_t>(text->size() + 1);
        if (*size < needed) {
            *size = needed;
            return EBufferTooSmall;
        }
        // A buffer claimed long enough must exist.
        if (value == nullptr) return EInvalidParams;
        std::memcpy(value, text->data(), text->size());
        value[text->size()] = '\0';
        *size = needed;
        return ENotError;
    }
    result_t GetValue(const char* name, int32_t* value) const override { return get(name, value); }
    result_t GetValue(const char* name, bool_t* value) const override { return get(name, value); }
    result_t GetValue(const char* name, double_t* value) const override { return get(name, value); }

    const PropertyMap& GetProperties() const { return m_properties; }

private:
    template <class T>
    result_t find(const char* name, const T*& value) const {
        const auto found = m_properties.find(name);
        if (found == m_properties.end()) return ENoSuchProperty;
        value = boost::any_cast<T>(&found->second);
        return value != nullptr ? ENotError : EInvalidPropertyType;
    }

    template <class T>
    result_t get(const char* name, T* value) const {
        if (name == nullptr || value == nullptr) return EInvalidParams;
        const T* stored = nullptr;
        if (const result_t result = find(name, stored); result != ENotError) return result;
        *value = *stored;
        return ENotError;
    }

    PropertyMap m_properties;
};

}  // namespace ZEL8::VisualPrimitives
