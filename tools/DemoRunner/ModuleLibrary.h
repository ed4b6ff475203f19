// PivotFaceDetector.so opened as the host opens it: by path, entry points
// bound by name.
#pragma once

#include <string>

#include "ZEL8/ZEL8.h"

class ModuleLibrary {
public:
    // Throws std::runtime_error when the library or an entry point is missing.
    explicit ModuleLibrary(const std::string& path);
    // Finalises the module and closes the library.
    ~ModuleLibrary();

    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    ZEL8::TErrorCode Initialize(ZEL8::IServiceProvider* provider, const char* installPath) const;
    void Finalize() const;
    // The module's analytics view, or null without a module.
    ZEL8::Analytics::IModule* Module() const;

private:
    void* m_handle = nullptr;
    ZEL8::PLUGIN::IPluginModule* (*m_getModule)() = nullptr;
    ZEL8::TErrorCode (*m_initializeModule)(ZEL8::IServiceProvider*, const char*) = nullptr;
    void (*m_finalizeModule)() = nullptr;
};
