// CreateObserver as the plug-in reaches it: the built adapter library opened
// by path and the entry point bound by name.
#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ObserverFixture.h"
#include "TestHost/Frames.h"
#include "Types.h"

namespace observertest {
namespace {

// Opens the built adapter by path and binds CreateObserver by name, as the plug-in does; each test
// gets a fresh InstallFolder for the configuration.
class CreateObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = std::string(PIVOT_LIB_DIR) + "/libFaceKitAdapterGpu.so";
        m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        m_create = reinterpret_cast<VAZiridor::CreateObserverFn*>(dlsym(m_library, "CreateObserver"));
        ASSERT_NE(m_create, nullptr) << dlerror();
    }
    // The handle is closed only if SetUp got one, since a failed dlopen leaves it null.
    void TearDown() override {
        if (m_library != nullptr) {
            dlclose(m_library);
        }
    }

    void* m_library = nullptr;
    VAZiridor::CreateObserverFn* m_create = nullptr;
    InstallFolder m_install;
};

// A 64x48 frame with a full-frame area: nothing is pending before any frame, one pushed frame is
// accepted, and after Stop the statistics count it once.
TEST_F(CreateObserverTest, GivesAWorkingObserver) {
    std::unique_ptr<VAZiridor::IObserver> observer(
        m_create(MakeConfig(m_install.Path(), {64, 48}, {0, 0, 64, 48})));
    ASSERT_NE(observer, nullptr);
    VAZiridor::FrameResult result;
    EXPECT_FALSE(observer->PopFrameTracklets(result));
    TestHost::PlanarFrame frame(64, 48, 7);
    EXPECT_TRUE(observer->PushFrame(&frame));
    observer->Stop();
    EXPECT_EQ(observer->GetStatistics().total, 1u);
}

// An SDK folder under a subfolder named missing makes creation throw a runtime_error naming
// faceengine.conf, rather than returning an unusable observer.
TEST_F(CreateObserverTest, SettingsTheSdkCannotUseThrow) {
    VAZiridor::Configurations config = MakeConfig(m_install.Path() + "/missing", {64, 48}, {0, 0, 64, 48});
    try {
        std::unique_ptr<VAZiridor::IObserver> observer(m_create(config));
        FAIL() << "no exception";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "Unable to create settings provider for faceengine.conf");
    }
}

}  // namespace
}  // namespace observertest
