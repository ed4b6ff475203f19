// The host creates the mask-rule detector through the module, by type name,
// and drives it through the views it asks for.
#include <gtest/gtest.h>

#include <string>

#include "HostedModule.h"
#include "TestHost/TestHost.h"

namespace {

// Loads the plugin library the way the host does, initialises it with a test host's services, and
// checks that detector lookup by type name is case-sensitive, since the lower-case name yields
// null. The detector must expose receiver, sync-adjuster and detector views, the detector view
// being the same pointer. With a threshold of two, two lower-mask target lists commit a single
// begin event from the detector. Destroying the detector commits the closing event, and finalising
// leaves the host with no problems.
TEST(FaceEvasionModule, CreatesTheDetectorByTypeName) {
    HostedModule module;
    TestHost::Host host;
    ASSERT_EQ(module.InitializeModule(&host.services, "/opt/zel/plugins/PivotFaceDetector"), ZEL8::ENotError);
    ZEL8::Analytics::IModule* modules = module.Module();
    ASSERT_NE(modules, nullptr);

    EXPECT_EQ(modules->CreateDetector("faceevasiondetector", &host.events), nullptr);
    ZEL8::Analytics::IDetector* detector = modules->CreateDetector("FaceEvasionDetector", &host.events);
    ASSERT_NE(detector, nullptr);
    auto* receiver = TestHost::ViewAs<ZEL8::Analytics::IMediaReceiver>(detector);
    auto* settings = TestHost::ViewAs<ZEL8::Analytics::IVisualSyncAdjuster>(detector);
    ASSERT_NE(receiver, nullptr);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(TestHost::ViewAs<ZEL8::Analytics::IDetector>(detector), detector);

    ASSERT_EQ(settings->SetValue("ConsecutiveMaskEventsThreshold", 2), ZEL8::ENotError);
    // Both lists carry target 3 with ELowerMask, so the count reaches the threshold of 2 at
    // timestamp 140 and not at 100.
    for (ZEL8::timestamp_t ts : {100u, 140u}) {
        TestHost::TargetList& list = host.targets.Create(ts);
        list.Add(3).WithGeometry({0.1, 0.2, 0.3, 0.4}).With("EvasionType", ZEL8::Analytics::ELowerMask);
        EXPECT_EQ(TestHost::Send(receiver, list).result, ZEL8::ENotError);
    }
    const auto begins = host.events.Committed("EvasionDetected");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].kind, TestHost::EventKind::Begin);
    EXPECT_EQ(begins[0].time, 140u);
    EXPECT_EQ(begins[0].source, detector);

    detector->Destroy();
    EXPECT_EQ(host.events.Committed("EvasionDetected").size(), 2u) << "the open event ends with the detector";
    module.FinalizeModule();
    EXPECT_TRUE(host.Problems().empty());
}

}  // namespace
