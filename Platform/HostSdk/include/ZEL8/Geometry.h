// Geometry objects and property getters exchanged with the host.
#pragma once

#include "ZEL8/Contract.h"

namespace ZEL8 {

// The overloads differ only by out-parameter type, so one property name can be requested as text,
// int, bool or double.
class IPropertiesGetter : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL817IPropertiesGetterE";
    // Text form: `*size` is the buffer's length on entry.
    virtual result_t GetValue(const char* name, char* value, uint32_t* size) const = 0;
    virtual result_t GetValue(const char* name, int32_t* value) const = 0;
    virtual result_t GetValue(const char* name, bool_t* value) const = 0;
    virtual result_t GetValue(const char* name, double_t* value) const = 0;
};

class IRectangle : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL810IRectangleE";
    virtual RectangleF GetRectangle() const = 0;
};

// Walked with MoveNext and Current and restarted with Reset, the same pattern that IPolyline and
// ITargetEnumerator use.
class IRectangleEnumerator : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL820IRectangleEnumeratorE";
    virtual bool_t MoveNext() = 0;
    virtual IRectangle* Current() = 0;
    virtual void Reset() = 0;
};

// Unlike IRectangleEnumerator, Current returns a PointF by value, so a point needs no object kept
// alive behind it.
class IPolyline : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL89IPolylineE";
    virtual bool_t MoveNext() = 0;
    virtual PointF Current() const = 0;
    virtual void Reset() = 0;
    virtual int32_t GetType() const = 0;
    virtual bool_t IsClosed() const = 0;
};

// GetData gives raw bytes and GetSize gives the mask's integer width and height.
class IMask : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL85IMaskE";
    virtual const uint8_t* GetData() const = 0;
    virtual Size GetSize() const = 0;
};

}  // namespace ZEL8
