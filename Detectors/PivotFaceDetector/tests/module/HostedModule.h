// PivotFaceDetector.so opened the way the host opens it: by path from another
// folder, entry points bound by name. Finalises the module and closes the
// library when it goes.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "ZEL8/ZEL8.h"

class HostedModule {
public:
    using GetModuleFn = ZEL8::PLUGIN::IPluginModule*();
    using InitializeModuleFn = ZEL8::TErrorCode(ZEL8::IServiceProvider*, const char*);
    using FinalizeModuleFn = void();
    using CreateFaceSearchFn = ZEL8::TErrorCode(ZEL8::Analytics::IFaceSearch**, const char*, const char*,
                                                ZEL8::MFF::IBlobFrameFactory*);
    using CreateFaceSearchV2Fn = ZEL8::TErrorCode(ZEL8::Analytics::IFaceSearch**, const char*, const char*,
                                                  ZEL8::MFF::IBlobFrameFactory*, ZEL8::ILogger*);

    // RTLD_NOW resolves every undefined symbol at load, so a missing dependency fails here instead
    // of on first call; RTLD_LOCAL keeps the library's symbols out of the global namespace.
    explicit HostedModule(const std::string& path = std::string(PIVOT_LIB_DIR) + "/PivotFaceDetector.so")
        : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (m_handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        // Any of the five entry points being absent throws from inside the constructor, so the
        // destructor will not run, which is why Bind closes the handle itself before throwing.
        GetModule = Bind<GetModuleFn>("GetModule");
        InitializeModule = Bind<InitializeModuleFn>("InitializeModule");
        FinalizeModule = Bind<FinalizeModuleFn>("FinalizeModule");
        CreateFaceSearch = Bind<CreateFaceSearchFn>("CreateFaceSearch");
        CreateFaceSearchV2 = Bind<CreateFaceSearchV2Fn>("CreateFaceSearchV2");
    }

    // Finalises whether or not InitializeModule was called, then unloads; the bound function
    // pointers and anything obtained from the module dangle after dlclose.
    ~HostedModule() {
        FinalizeModule();
        dlclose(m_handle);
    }

    // A copy would share m_handle and close it a second time.
    HostedModule(const HostedModule&) = delete;
    HostedModule& operator=(const HostedModule&) = delete;

    // The module's analytics view, or null without a module.
    ZEL8::Analytics::IModule* Module() const {
        // A null from QueryContract stays null through static_cast, so callers get null for a
        // missing contract as well as a missing module.
        ZEL8::PLUGIN::IPluginModule* module = GetModule();
        return module == nullptr ? nullptr
                                 : static_cast<ZEL8::Analytics::IModule*>(
                                       module->QueryContract(ZEL8::Analytics::IModule::ContractName));
    }

    // Public so tests call the entry points directly; each is non-null once the constructor has
    // returned.
    GetModuleFn* GetModule = nullptr;
    InitializeModuleFn* InitializeModule = nullptr;
    FinalizeModuleFn* FinalizeModule = nullptr;
    CreateFaceSearchFn* CreateFaceSearch = nullptr;
    CreateFaceSearchV2Fn* CreateFaceSearchV2 = nullptr;

private:
    template <class Fn>
    Fn* Bind(const char* name) {
        void* symbol = dlsym(m_handle, name);
        if (symbol == nullptr) {
            dlclose(m_handle);
            throw std::runtime_error(std::string("dlsym ") + name + ": " + dlerror());
        }
        return reinterpret_cast<Fn*>(symbol);
    }

    // Set once in the initialiser list and released only by the destructor or by a failing Bind.
    void* const m_handle;
};
