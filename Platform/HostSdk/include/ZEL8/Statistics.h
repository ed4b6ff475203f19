// Host statistics sink and points.
#pragma once

#include "ZEL8/Contract.h"

namespace ZEL8::Statistics {

class IPoint : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL810Statistics6IPointE";
    virtual void Destroy() = 0;
    virtual void SetValue(double_t value) = 0;
    // The three placeholder virtuals here and the one below keep SetValue(uint64_t) and AddTag at
    // the vtable slots the host expects.
    virtual void ReservedPointOp0() {}
    virtual void ReservedPointOp1() {}
    virtual void ReservedPointOp2() {}
    virtual void SetValue(uint64_t value) = 0;
    virtual void ReservedPointOp3() {}
    virtual void AddTag(const char* key, const char* value) = 0;
};

// CreatePoint takes a name and a period in milliseconds. Push takes a point plus an int flag and
// returns a result code.
class ISink : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL810Statistics5ISinkE";
    virtual IPoint* CreatePoint(const char* name, uint32_t periodMs) = 0;
    virtual result_t Push(IPoint* point, int32_t flag) = 0;
};

}  // namespace ZEL8::Statistics
