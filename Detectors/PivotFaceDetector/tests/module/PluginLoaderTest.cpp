// The loader as installed: the probe (carrying the module's loader) sits
// beside the adapter, found through RUNPATH $ORIGIN, or alone in a folder of
// its own. Whether the adapter is open is asked of the dynamic loader itself.
#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "PluginLoaderProbe.h"
#include "Types.h"

namespace fs = std::filesystem;

namespace {

// Folder named by PIVOT_LIB_DIR, where the probe and the real adapter are expected side by side.
const fs::path kLibDir = PIVOT_LIB_DIR;
constexpr const char* kAdapterFile = "libFaceKitAdapterGpu.so";

class PluginLoader : public testing::Test {
protected:
    // The error_code overload of remove_all keeps a cleanup failure from throwing during teardown.
    void TearDown() override {
        if (m_probeHandle != nullptr) dlclose(m_probeHandle);
        if (!m_tempDir.empty()) {
            std::error_code ignored;
            fs::remove_all(m_tempDir, ignored);
        }
    }

    // The probe where it was built: beside the real adapter, as installed.
    void OpenProbeBesideAdapter() { OpenProbe(kLibDir); }

    // A copy of the probe alone in a fresh folder.
    void OpenProbeAlone() {
        // mkdtemp replaces the six X characters in place and creates the folder, which is why the
        // pattern is a mutable string.
        std::string pattern = (fs::temp_directory_path() / "PluginLoaderTest.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_tempDir = pattern;
        // Only the probe is copied, so no adapter sits beside it until InstallAdapter links one
        // in.
        fs::copy_file(kLibDir / "libPluginLoaderProbe.so", m_tempDir / "libPluginLoaderProbe.so");
        OpenProbe(m_tempDir);
    }

    // Places the adapter beside a probe opened alone.
    void InstallAdapter() { fs::create_symlink(kLibDir / kAdapterFile, m_dir / kAdapterFile); }

    // Asks the probe's loader for the adapter by its library name; the call throws when the
    // library cannot be opened.
    std::shared_ptr<Plugin> Get() { return m_probe->getPlugin(kAdapterLibraryName); }

    // Asks the dynamic loader, not the cache, whether the adapter is open.
    bool AdapterOpen() const {
        // With RTLD_NOLOAD the call returns a handle only if the library is already open and never
        // opens it; the extra reference is dropped at once, so the check leaves the open count as
        // it was.
        void* handle = dlopen((m_dir / kAdapterFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return false;
        dlclose(handle);
        return true;
    }

    fs::path m_dir;  // where the probe sits
    void* m_probeHandle = nullptr;
    const PluginLoaderProbe* m_probe = nullptr;

private:
    void OpenProbe(const fs::path& dir) {
        m_dir = dir;
        // RTLD_LOCAL keeps the probe's symbols out of the global lookup scope.
        m_probeHandle = dlopen((dir / "libPluginLoaderProbe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_probeHandle, nullptr) << dlerror();
        auto* getProbe = reinterpret_cast<GetPluginLoaderProbeFn*>(dlsym(m_probeHandle, "GetPluginLoaderProbe"));
        ASSERT_NE(getProbe, nullptr) << dlerror();
        m_probe = getProbe();
    }

    fs::path m_tempDir;
};

// Two calls share one Plugin; the adapter opens on the first call, stays open until the last
// shared_ptr goes, and a later call opens it again.
TEST_F(PluginLoader, HoldersShareOneOpenLibraryThatClosesWithTheLast) {
    OpenProbeBesideAdapter();
    ASSERT_FALSE(AdapterOpen());

    auto first = Get();
    auto second = Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(AdapterOpen());
    // The adapter loaded must be the one in the probe's own folder, as found through the probe's
    // location.
    EXPECT_EQ(first->Library().location().parent_path().string(), m_dir.string())
        << "the adapter must be the one beside the loader";

    first.reset();
    EXPECT_TRUE(AdapterOpen()) << "a holder is left";
    second.reset();
    EXPECT_FALSE(AdapterOpen()) << "the last holder closes the library";

    auto again = Get();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Library().is_loaded());
    EXPECT_TRUE(AdapterOpen()) << "a later call opens the library anew";
}

// Without an adapter, the call throws runtime_error with a fixed prefix followed by the dynamic
// loader's text; the failure is not remembered, so a call after InstallAdapter succeeds.
TEST_F(PluginLoader, MissingLibraryReportsTheLoaderMessageAndALaterCallRetries) {
    OpenProbeAlone();
    try {
        Get();
        FAIL() << "no adapter beside the loader, yet it opened";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        const std::string head = "Failed to load FaceKitAdapterGpu, msg: ";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_GT(text.size(), head.size()) << "the loader's message follows";
    }
    EXPECT_FALSE(AdapterOpen());

    InstallAdapter();
    auto plugin = Get();
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(AdapterOpen());
}

// Unknown symbol names throw, a boost system_error for the first, and the same Plugin then still
// resolves known names to the addresses dlsym gives.
TEST_F(PluginLoader, MissingSymbolThrowsAndLeavesTheHolderUsable) {
    OpenProbeBesideAdapter();
    auto plugin = Get();

    EXPECT_THROW(plugin->Get<VAZiridor::CreateObserverFn>("CreateObserverV2"), boost::system::system_error);
    EXPECT_THROW(plugin->Get<VAZiridor::CreateSearcherFn>("createSearcher"), std::exception);

    void* handle = dlopen((m_dir / kAdapterFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(&plugin->Get<VAZiridor::CreateObserverFn>("CreateObserver")),
              dlsym(handle, "CreateObserver"));
    EXPECT_EQ(reinterpret_cast<void*>(&plugin->Get<VAZiridor::CreateSearcherFn>("CreateSearcher")),
              dlsym(handle, "CreateSearcher"));
    dlclose(handle);
}

// Eight threads wait on one flag so their first Get calls overlap; all must receive the same
// Plugin, and once every copy is cleared the adapter must be closed.
TEST_F(PluginLoader, ConcurrentFirstCallersShareOneLibrary) {
    OpenProbeBesideAdapter();
    constexpr int kCallers = 8;
    std::vector<std::shared_ptr<Plugin>> got(kCallers);
    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            got[i] = Get();
        });
    }
    go = true;
    for (auto& t : callers) t.join();
    for (const auto& p : got) EXPECT_EQ(p, got.front());
    got.clear();
    EXPECT_FALSE(AdapterOpen());
}

}  // namespace
