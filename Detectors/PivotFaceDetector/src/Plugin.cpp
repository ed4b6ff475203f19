#include "Plugin.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

namespace {

// Open libraries by load name. s_pluginsMutex guards s_plugins and serialises
// GetPlugin, the opening included, so two first callers open a library once.
// References are released without it: the weak-to-shared conversion is atomic.
std::mutex s_pluginsMutex;
std::map<std::string, std::weak_ptr<Plugin>> s_plugins;

}  // namespace

Plugin::Plugin(const std::string& name) {
    boost::dll::fs::error_code error;
    m_library.load(name, boost::dll::load_mode::append_decorations | boost::dll::load_mode::search_system_folders,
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
