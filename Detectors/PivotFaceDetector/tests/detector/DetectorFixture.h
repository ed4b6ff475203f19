// The face detector as the host sees it, over the scripted adapter: the module
// copy beside the scripted libFaceKitAdapterGpu.so, initialised with a test
// host, and one "PivotFaceDetector" with its host views.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostedModule.h"
#include "ScriptedAdapter.h"
#include "TestHost/TestHost.h"

namespace DetectorTesting {

// Install path handed to InitializeModule; the settings tests expect every observer's
// config.installPath to equal this same value.
constexpr const char* kInstallPath = "/opt/zel/plugins/PivotFaceDetector";

class DetectorTest : public testing::Test {
protected:
    // The module path is built from the compile-time macro PIVOT_SCRIPTED_DIR, so the detector is
    // loaded from the directory that holds the scripted adapter.
    DetectorTest() : m_module(std::string(PIVOT_SCRIPTED_DIR) + "/PivotFaceDetector.so") {}

    void SetUp() override {
        // The script is global, so it is reset before the module starts; otherwise observers,
        // queued frames and recorded calls from the previous test would leak into this one.
        Scripted::TheScript().Reset();
        ASSERT_EQ(m_module.InitializeModule(&m_host.services, kInstallPath), ZEL8::ENotError);
        // The detector reports to m_host.events, which TargetLists and Committed read back later.
        m_detector = m_module.Module()->CreateDetector("PivotFaceDetector", &m_host.events);
        ASSERT_NE(m_detector, nullptr);
        // Both views are taken from the one detector object; the tests use m_receiver for frames
        // and m_settings for every setter.
        m_receiver = TestHost::ViewAs<ZEL8::Analytics::IMediaReceiver>(m_detector);
        m_settings = TestHost::ViewAs<ZEL8::Analytics::IVisualSyncAdjuster>(m_detector);
        ASSERT_NE(m_receiver, nullptr);
        ASSERT_NE(m_settings, nullptr);
    }

    void TearDown() override {
        // The detector is destroyed before the module is finalized, and only then are host
        // problems, leaks and observer destruction checked, so the checks also cover what teardown
        // released.
        DestroyDetector();
        m_module.FinalizeModule();
        EXPECT_TRUE(m_host.Problems().empty()) << testing::PrintToString(m_host.Problems());
        EXPECT_TRUE(m_host.Leaks().empty()) << testing::PrintToString(m_host.Leaks());
        for (const auto& observer : Scripted::TheScript().Observers()) EXPECT_TRUE(observer.destroyed);
    }

    void DestroyDetector() {
        // std::exchange clears the member before Destroy runs, so a test that already called
        // DestroyDetector makes the call in TearDown do nothing.
        if (m_detector != nullptr) std::exchange(m_detector, nullptr)->Destroy();
    }

    // Binds the adapter at the next frame.
    void SetMode(const char* mode = "CPU") { ASSERT_EQ(m_settings->SetValue("mode", mode), ZEL8::ENotError); }

    // Sends a planar frame of the given size (640 x 480 by default) and fails the test unless the
    // host frame was destroyed exactly once, whatever the result code.
    ZEL8::result_t SendFrame(ZEL8::timestamp_t ts, uint32_t width = 640, uint32_t height = 480) {
        auto delivery = TestHost::Send(m_receiver, std::make_unique<TestHost::PlanarFrame>(width, height, ts));
        EXPECT_TRUE(delivery.destroyed.DestroyedOnce()) << "frame at " << ts;
        return delivery.result;
    }

    // Queues a frame result and sends the frame that yields it.
    ZEL8::result_t Step(ZEL8::timestamp_t ts, const Scripted::Frame& frame) {
        // The scripted adapter hands out queued results in order, so the frame result must be
        // queued before the frame that produces it is sent.
        Scripted::TheScript().Queue(frame);
        return SendFrame(ts);
    }

    // Committed target lists, in order.
    std::vector<TestHost::TargetList*> TargetLists() const {
        std::vector<TestHost::TargetList*> lists;
        // Each committed "TargetList" event carries one list; their order is the order the
        // detector committed them.
        for (const auto& event : m_host.events.Committed("TargetList")) lists.push_back(event.TargetListValue());
        return lists;
    }

    std::vector<TestHost::EventRecord> Committed(const std::string& name) const {
        return m_host.events.Committed(name);
    }

    // m_host is declared before m_module, so it is built first and destroyed last, and outlives
    // the module that holds pointers to its services and events.
    TestHost::Host m_host;
    HostedModule m_module;
    ZEL8::Analytics::IDetector* m_detector = nullptr;
    ZEL8::Analytics::IMediaReceiver* m_receiver = nullptr;
    ZEL8::Analytics::IVisualSyncAdjuster* m_settings = nullptr;
};

// Only the track id and quality are set; every other face field keeps the default from
// Scripted::Face.
inline Scripted::Face FaceOf(uint32_t trackId, float quality = 0.5f) {
    Scripted::Face face;
    face.trackId = trackId;
    face.quality = quality;
    return face;
}

}  // namespace DetectorTesting
