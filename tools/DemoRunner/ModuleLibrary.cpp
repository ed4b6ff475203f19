/*
 * Loads the module with dlopen and binds GetModule, InitializeModule and FinalizeModule by name.
 * The destructor calls FinalizeModule and then dlclose, so the library stays loaded for as long as
 * the object lives.
 */
#include "ModuleLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace {

template <class Fn>
Fn* Bind(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        throw std::runtime_error(std::string("entry point ") + name + " missing: " + dlerror());
    }
    return reinterpret_cast<Fn*>(symbol);
}

}  // namespace

// RTLD_NOW resolves every symbol at open, so a missing dependency fails here rather than at a
// later call.
ModuleLibrary::ModuleLibrary(const std::string& path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (m_handle == nullptr) {
        throw std::runtime_error("cannot open " + path + ": " + dlerror());
    }
    try {
        m_getModule = Bind<ZEL8::PLUGIN::IPluginModule*()>(m_handle, "GetModule");
        m_initializeModule = Bind<ZEL8::TErrorCode(ZEL8::IServiceProvider*, const char*)>(m_handle, "InitializeModule");
        m_finalizeModule = Bind<void()>(m_handle, "FinalizeModule");
    } catch (...) {
        // A throwing constructor runs no destructor, so the handle is closed here.
        dlclose(m_handle);
        throw;
    }
}

ModuleLibrary::~ModuleLibrary() {
    // Finalised before dlclose, while the module's code is still mapped.
    m_finalizeModule();
    dlclose(m_handle);
}

ZEL8::TErrorCode ModuleLibrary::Initialize(ZEL8::IServiceProvider* provider, const char* installPath) const {
    return m_initializeModule(provider, installPath);
}

void ModuleLibrary::Finalize() const {
    m_finalizeModule();
}

ZEL8::Analytics::IModule* ModuleLibrary::Module() const {
    ZEL8::PLUGIN::IPluginModule* module = m_getModule();
    return module == nullptr ? nullptr
                             : static_cast<ZEL8::Analytics::IModule*>(
                                   module->QueryContract(ZEL8::Analytics::IModule::ContractName));
}
