#include "Plugin.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "pivot/Sanitizers.h"

namespace {

// Open libraries by load name. s_pluginsMutex guards s_plugins and serialises
// GetPlugin, the opening included, so two first callers open a library once.
// References are released without it: the weak-to-shared conversion is atomic.
std::mutex s_pluginsMutex;
std::map<std::string, std::weak_ptr<Plugin>> s_plugins;

// What to hand to the loader for `name`. Sanitizer runtimes intercept dlopen,
// so the dynamic loader takes the runtime, not this library, for the caller
// and skips our RUNPATH $ORIGIN; sanitized builds look beside this library
// themselves before the system search. Plain builds leave it all to the loader.
boost::dll::fs::path LoadPath(const std::string& name) {
#if PIVOT_ASAN || PIVOT_TSAN
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&GetPlugin), &self) != 0 && self.dli_fname != nullptr) {
        const boost::dll::fs::path folder = boost::dll::fs::path(self.dli_fname).parent_path();
        boost::dll::fs::error_code ignored;
        if (!folder.empty() && boost::dll::fs::exists(folder / ("lib" + name + ".so"), ignored)) {
            return folder / name;
        }
    }
#endif
    return name;
}

}  // namespace

Plugin::Plugin(const std::string& name) {
    boost::dll::fs::error_code error;
    m_library.load(LoadPath(name), boost::dll::load_mode::append_decorations | boost::dll::load_mode::search_system_folders,
                   error);
    if (error || !m_library.is_loaded()) {
        m_library.unload();
        throw std::runtime_error(fmt::format("Failed to load {}, msg: {}", name, error.message()));
    }
}

Plugin::~Plugin() {
    m_library.unload();
}

std::shared_ptr<Plugin> GetPlugin(const std::string& name) {
    std::lock_guard<std::mutex> lock(s_pluginsMutex);
    for (auto it = s_plugins.begin(); it != s_plugins.end();) {
        it = it->second.expired() ? s_plugins.erase(it) : std::next(it);
    }
    std::weak_ptr<Plugin>& entry = s_plugins[name];
    if (auto plugin = entry.lock()) {
        return plugin;
    }
    auto plugin = std::make_shared<Plugin>(name);
    entry = plugin;
    return plugin;
}
