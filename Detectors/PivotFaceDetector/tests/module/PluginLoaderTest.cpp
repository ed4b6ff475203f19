// The loader as installed: the probe (carrying the module's loader) sits in a
// folder of its own, and the adapter is found beside it through RUNPATH
// $ORIGIN, or is missing. Whether the adapter is open is asked of the dynamic
// loader itself.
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

const fs::path kLibDir = PIVOT_LIB_DIR;
constexpr const char* kAdapterFile = "libFaceKitAdapterGpu.so";

class PluginLoader : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "PluginLoaderTest.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::copy_file(kLibDir / "libPluginLoaderProbe.so", m_dir / "libPluginLoaderProbe.so");
        m_probeHandle = dlopen((m_dir / "libPluginLoaderProbe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_probeHandle, nullptr) << dlerror();
        auto* getProbe = reinterpret_cast<GetPluginLoaderProbeFn*>(dlsym(m_probeHandle, "GetPluginLoaderProbe"));
        ASSERT_NE(getProbe, nullptr) << dlerror();
        m_probe = getProbe();
    }

    void TearDown() override {
        if (m_probeHandle != nullptr) dlclose(m_probeHandle);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    void InstallAdapter() { fs::copy_file(kLibDir / kAdapterFile, m_dir / kAdapterFile); }

    std::shared_ptr<Plugin> Get() { return m_probe->getPlugin(kAdapterLibraryName); }

    // Asks the dynamic loader, not the cache, whether the adapter is open.
    bool AdapterOpen() const {
        void* handle = dlopen((m_dir / kAdapterFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return false;
        dlclose(handle);
        return true;
    }

    fs::path m_dir;
    void* m_probeHandle = nullptr;
    const PluginLoaderProbe* m_probe = nullptr;
};

TEST_F(PluginLoader, HoldersShareOneOpenLibraryThatClosesWithTheLast) {
    InstallAdapter();
    ASSERT_FALSE(AdapterOpen());

    auto first = Get();
    auto second = Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(AdapterOpen());
    EXPECT_EQ(fs::canonical(first->Library().location().string()), fs::canonical(m_dir / kAdapterFile))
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

TEST_F(PluginLoader, MissingLibraryReportsTheLoaderMessageAndALaterCallRetries) {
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

TEST_F(PluginLoader, MissingSymbolThrowsAndLeavesTheHolderUsable) {
    InstallAdapter();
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

TEST_F(PluginLoader, ConcurrentFirstCallersShareOneLibrary) {
    InstallAdapter();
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
