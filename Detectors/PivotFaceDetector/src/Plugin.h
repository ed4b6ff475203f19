// Opens the adapter library at run time and shares it between its users.
#pragma once

#include <memory>
#include <string>

#include <boost/dll/shared_library.hpp>

// Load name of the adapter library: decorated to "libFaceKitAdapterGpu.so" and
// found by the dynamic loader's search, which includes the module's own folder
// through its RUNPATH $ORIGIN.
inline constexpr const char* kAdapterLibraryName = "FaceKitAdapterGpu";

// One opened library. Lives only inside the shared reference GetPlugin hands
// out; the library closes with the last reference. Objects created by code of
// the library must be deleted before their creator drops its reference.
class Plugin {
public:
    // Opens "lib<name>.so" through the system search; throws std::runtime_error
    // "Failed to load <name>, msg: <loader's message>", leaving nothing open.
    explicit Plugin(const std::string& name);
    ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Typed lookup of an exported symbol, e.g. Get<VAZiridor::CreateObserverFn>("CreateObserver").
    // Throws boost::system::system_error (a std::exception) when the name is
    // not exported; the holder stays usable.
    template <class T>
    T& Get(const std::string& symbol) const {
        return m_library.get<T>(symbol);
    }

    const boost::dll::shared_library& Library() const { return m_library; }

private:
    boost::dll::shared_library m_library;
};

// The open library of that name, shared with every other holder while any
// exists; opened anew once all have gone. Safe from any thread. Throws as
// Plugin's constructor does; the next call tries again.
std::shared_ptr<Plugin> GetPlugin(const std::string& name);
