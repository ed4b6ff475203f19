// The framework's module base: keeps the host logger and the module name and
// answers the module's contracts. A plug-in derives its module from it and
// supplies CreateDetector.
#pragma once

#include <string>

#include "ZEL8/Analytics.h"
#include "ZEL8/Contract.h"
#include "ZEL8/Services.h"

// The build sets these on the module target; the defaults keep the header
// usable on its own.
#ifndef ZEL_MODULE_FILE_VERSION
#define ZEL_MODULE_FILE_VERSION "unknown"
#endif
#ifndef ZEL_MODULE_PRODUCT_VERSION
#define ZEL_MODULE_PRODUCT_VERSION "3.12.1.121"
#endif
#ifndef ZEL_MODULE_COMPANY_NAME
#define ZEL_MODULE_COMPANY_NAME "ZEL"
#endif

class BaseModule : public ZEL8::Analytics::IModule {
public:
    ZEL8_CONTRACT_TABLE(BaseModule)

    // `logger` must not be null; it stays the host's. `name` is copied.
    BaseModule(ZEL8::ILogger* logger, const char* name) : m_logger(logger), m_name(name) {
        if (m_logger->GetLogLevel() <= ZEL8::LOG_INFO) {
            const std::string line = VersionLine();
            m_logger->Log(ZEL8::LOG_INFO, "ZelFramework/include/BaseModule", __LINE__, "BaseModule", line.c_str());
        }
    }

    BaseModule(const BaseModule&) = delete;
    BaseModule& operator=(const BaseModule&) = delete;

    static std::string VersionLine() {
        return std::string("Module's file version: ") + ZEL_MODULE_FILE_VERSION + "; " + "product version: " +
               ZEL_MODULE_PRODUCT_VERSION + "; " + "company name: " + ZEL_MODULE_COMPANY_NAME;
    }

protected:
    ZEL8::ILogger* const m_logger;  // the host's; outlives the module
    const std::string m_name;       // the install path given at initialisation
};

// The module is one object with one view: IContract, IPluginModule and IModule
// all answer the same pointer.
inline constexpr ZEL8::ContractEntry<BaseModule> kBaseModuleContracts[] = {
    ZEL8::Contract<BaseModule, ZEL8::IContract>(),
    ZEL8::Contract<BaseModule, ZEL8::PLUGIN::IPluginModule>(),
    ZEL8::Contract<BaseModule, ZEL8::Analytics::IModule>(),
};
inline const ZEL8::ContractTable<BaseModule> BaseModule::Contracts{kBaseModuleContracts};
