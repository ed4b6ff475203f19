// Host services reached through the service provider.
#pragma once

#include "ZEL8/Contract.h"

namespace ZEL8 {

class IServiceProvider : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL816IServiceProviderE";
    // The service answering `contractName`, or null.
    virtual void* QueryService(const char* contractName) = 0;
};

// A level-L message is built and written only when GetLogLevel() <= L.
class ILogger : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL87ILoggerE";
    virtual int32_t GetLogLevel() const = 0;
    virtual void Log(int32_t level, const char* text) = 0;
    virtual void Log(int32_t level, const char* file, int32_t line, const char* function, const char* text) = 0;
};

}  // namespace ZEL8
