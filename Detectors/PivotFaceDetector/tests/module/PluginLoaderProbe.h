// A test library carrying the module's loader, so a test can place it in a
// folder of its own choosing, with or without the adapter beside it, exactly
// as the module sits beside the adapter when installed.
#pragma once

#include <memory>
#include <string>

#include "Plugin.h"

struct PluginLoaderProbe {
    std::shared_ptr<Plugin> (*getPlugin)(const std::string& name);
};

using GetPluginLoaderProbeFn = const PluginLoaderProbe*();
