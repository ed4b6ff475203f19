// CDetectorEvent against the test host's event factory: what arrives in the
// host event, refusals, missing adjusters, empty and moved events.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <memory>
#include <new>
#include <vector>
#include <ostream>
#include <string>
#include <utility>

#include "EventRaising/DetectorEvent.h"
#include "Fixtures.h"
#include "TestHost/Blobs.h"
#include "TestHost/Targets.h"
#include "VisualPrimitives/Mask.h"
#include "VisualPrimitives/Polyline.h"
#include "VisualPrimitives/RectangleEnumerator.h"
#include "VisualPrimitives/TextForms.h"

namespace {

using namespace ZEL8;
using Framework::CDetectorEvent;
using FrameworkTests::Detector;
using TestHost::EventKind;
using TestHost::ValueKind;

// Members are destroyed in reverse order, so blobs outlive host, which may still hold and release
// them when it goes away.
class DetectorEventTest : public ::testing::Test {
protected:
    // A held event with counting callbacks.
    CDetectorEvent Make(const char* group = "FaceDetector") {
        // Each call creates a host event named FaceEvent at time 42. The callbacks count into
        // commits and cancels, letting tests check that exactly one of them runs.
        return CDetectorEvent(host.CreateEvent(&detector, "FaceEvent", 42, Analytics::ESingleEvent), &logger, group,
                              [this] { ++commits; }, [this] { ++cancels; });
    }
    // A default record is returned when the host has none, so a failed size check does not also
    // crash the test on front().
    TestHost::EventRecord Only() {
        auto all = host.All();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? TestHost::EventRecord{} : all.front();
    }

    // A blob the host may take; it outlives the host, which releases it.
    TestHost::Blob& NewBlob(const char* name) {
        // Blob id 7 with three bytes. unique_ptr keeps each blob's address fixed while the vector
        // grows, since the event and the host hold raw pointers to it.
        blobs.push_back(std::make_unique<TestHost::Blob>(7, name, std::vector<uint8_t>{1, 2, 3}));
        return *blobs.back();
    }

    std::vector<std::unique_ptr<TestHost::Blob>> blobs;
    Detector detector;
    TestHost::Logger logger;
    TestHost::EventFactory host;
    int commits = 0;
    int cancels = 0;
};

// Each setter kind must land in the host event under its name, with DetectorsGroup set first by
// the constructor. SetMultimediaBuffer takes the buffer by nulling the caller's pointer. After one
// successful Commit the event is empty, so a second Commit returns false and the commit callback
// ran only once.
TEST_F(DetectorEventTest, ValuesArriveInTheHostEventAndCommitHandsItOver) {
    TestHost::Blob& blob = NewBlob("Json");
    VisualPrimitives::RectangleEnumerator region{VisualPrimitives::Rectangle(RectangleF(0.1, 0.2, 0.3, 0.4))};
    const uint8_t pixels[] = {0, 255};
    VisualPrimitives::Mask mask(2u, 1u, pixels);
    VisualPrimitives::Polyline polyline(2, true, {PointF(0.5, 0.25)});
    {
        CDetectorEvent event = Make("FaceDetector,PrivacyDetector");
        EXPECT_TRUE(event.IsValid());
        EXPECT_FALSE(event.IsFailed());
        event.SetValue("ObjectId", 17);
        event.SetValue("Flag", true);
        event.SetValue("Quality", 0.7);
        event.SetValue("FaceId", "abc");
        event.SetRectangleArray("EventRegion", &region);
        event.SetMask("Mask", &mask);
        event.SetPolylineArray("Lines", &polyline);
        MFF::IMultimediaBuffer* buffer = &blob;
        event.SetMultimediaBuffer("ObjectImage", &buffer);
        EXPECT_EQ(buffer, nullptr);
        // The unnamed overload: 1 << 40 is read back through record.Uint64() without a property
        // name.
        event.SetValue(uint64_t(1) << 40);
        EXPECT_TRUE(event.Commit());
        EXPECT_FALSE(event.Commit());  // nothing left to commit
        EXPECT_FALSE(event.IsValid());
    }
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(cancels, 0);

    const auto record = Only();
    EXPECT_TRUE(record.Committed());
    EXPECT_EQ(record.commitCalls, 1);
    EXPECT_EQ(record.cancelCalls, 0);
    EXPECT_EQ(record.source, &detector);
    EXPECT_EQ(record.time, 42u);
    EXPECT_EQ(record.kind, EventKind::Single);
    EXPECT_EQ(record.Names().front(), "DetectorsGroup");
    EXPECT_EQ(record.String("DetectorsGroup"), "FaceDetector,PrivacyDetector");
    EXPECT_EQ(record.Int("ObjectId"), 17);
    EXPECT_TRUE(record.Bool("Flag"));
    EXPECT_EQ(record.Double("Quality"), 0.7);
    EXPECT_EQ(record.String("FaceId"), "abc");
    ASSERT_EQ(record.Rectangles("EventRegion").size(), 1u);
    EXPECT_EQ(record.Rectangles("EventRegion")[0].height, 0.4);
    EXPECT_EQ(record.Mask("Mask").data, std::vector<uint8_t>({0, 255}));
    EXPECT_TRUE(record.Polyline("Lines").closed);
    EXPECT_EQ(record.BlobValue("ObjectImage"), &blob);
    EXPECT_EQ(record.Uint64(), uint64_t(1) << 40);
    EXPECT_EQ(logger.Size(), 0u);
}

// One row per setter: what the caller does and the warning the host logger
// gets when the host refuses it.
struct RefusalCase {
    // value is the property the host refuses. The empty string in the UnnamedNumber row selects
    // RefuseUnnamedValue for the nameless SetValue overload.
    const char* name;
    const char* value;
    std::function<void(CDetectorEvent&)> set;
    const char* warning;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public DetectorEventTest, public ::testing::WithParamInterface<RefusalCase> {};

// The first refused setter marks the event failed and logs one warning through the plain Log
// overload. Commit then returns false, cancels the host event and runs only the cancel callback.
TEST_P(Refusals, MarkEventFailedLogOnceAndCancelOnCommit) {
    const RefusalCase& c = GetParam();
    if (std::string(c.value).empty()) {
        host.RefuseUnnamedValue(EInvalidParams);
    } else {
        host.RefuseValue(c.value, EValueOutOfRange);
    }
    CDetectorEvent event = Make();
    c.set(event);
    EXPECT_FALSE(event.IsValid());
    EXPECT_TRUE(event.IsFailed());
    // Later setters are skipped without a host call or a log.
    event.SetValue("After", 1);
    // Repeating the refused setter must not log again, which the single log entry checked below
    // confirms.
    c.set(event);
    EXPECT_FALSE(event.Commit());
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(cancels, 1);

    const auto record = Only();
    EXPECT_TRUE(record.Cancelled());
    EXPECT_EQ(record.commitCalls, 0);
    EXPECT_EQ(record.values.size(), 2u);  // the group and the refused value
    EXPECT_FALSE(record.Has("After"));
    const auto entries = logger.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, c.warning);
    EXPECT_EQ(entries[0].level, LOG_WARNING);
    EXPECT_TRUE(entries[0].plain);
}

// Shared arguments for the array and mask rows: an empty enumerator, a 0×0 mask with no pixels and
// a polyline with no points. The host refuses them before their contents matter.
VisualPrimitives::RectangleEnumerator gRegion;
VisualPrimitives::Mask gMask(0u, 0u, nullptr);
VisualPrimitives::Polyline gPolyline(1, false, {});

// Expected warnings: a bool prints as 1 or 0 and text appears verbatim. 0.123456789 prints with
// six significant digits as 0.123457. Array and mask setters quote the name instead of printing a
// value. The unnamed value prints as the full unsigned 64-bit maximum with no name.
const RefusalCase kRefusals[] = {
    {"BoolTrue", "Flag", [](CDetectorEvent& e) { e.SetValue("Flag", true); }, "CDetectorEvent: Cannot set value Flag=1"},
    {"BoolFalse", "Flag", [](CDetectorEvent& e) { e.SetValue("Flag", false); },
     "CDetectorEvent: Cannot set value Flag=0"},
    {"Int", "TrackId", [](CDetectorEvent& e) { e.SetValue("TrackId", -12); },
     "CDetectorEvent: Cannot set value TrackId=-12"},
    {"Double", "Quality", [](CDetectorEvent& e) { e.SetValue("Quality", 0.123456789); },
     "CDetectorEvent: Cannot set value Quality=0.123457"},
    {"Text", "Json", [](CDetectorEvent& e) { e.SetValue("Json", "{\"a\":1}"); },
     "CDetectorEvent: Cannot set value Json={\"a\":1}"},
    {"RectangleArray", "EventRegion", [](CDetectorEvent& e) { e.SetRectangleArray("EventRegion", &gRegion); },
     "CDetectorEvent: Cannot set rectangle array 'EventRegion'"},
    {"Mask", "Mask", [](CDetectorEvent& e) { e.SetMask("Mask", &gMask); }, "CDetectorEvent: Cannot set mask 'Mask'"},
    {"PolylineArray", "Lines", [](CDetectorEvent& e) { e.SetPolylineArray("Lines", &gPolyline); },
     "CDetectorEvent: Cannot set polyline array 'Lines'"},
    {"UnnamedNumber", "", [](CDetectorEvent& e) { e.SetValue(uint64_t(18446744073709551615ULL)); },
     "CDetectorEvent: Cannot set value 18446744073709551615"},
};
INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The host refused the buffer yet still took it, so the caller's pointer is nulled and the
// framework never destroys the blob. The event fails and is cancelled when dropped.
TEST_F(DetectorEventTest, RefusedBufferIsStillTheHostsAndEventFails) {
    host.RefuseValue("ObjectImage");
    TestHost::Blob& blob = NewBlob("ObjectImage");
    {
        CDetectorEvent event = Make();
        MFF::IMultimediaBuffer* buffer = &blob;
        event.SetMultimediaBuffer("ObjectImage", &buffer);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_FALSE(event.IsValid());
        EXPECT_TRUE(logger.Contains("CDetectorEvent: Cannot set multimedia buffer 'ObjectImage'"));
    }
    EXPECT_EQ(blob.DestroyCount(), 0);  // the framework did not release it
    EXPECT_EQ(cancels, 1);
}

// When the constructor's group value is refused, the event is failed before any setter runs. Later
// setters never reach the host, so the buffer stays with the caller and the record holds only the
// group.
TEST_F(DetectorEventTest, RefusedGroupFailsTheEventFromTheStart) {
    host.RefuseValue("DetectorsGroup");
    CDetectorEvent event = Make();
    EXPECT_FALSE(event.IsValid());
    event.SetValue("ObjectId", 1);
    TestHost::Blob& blob = NewBlob("ObjectImage");
    MFF::IMultimediaBuffer* buffer = &blob;
    event.SetMultimediaBuffer("ObjectImage", &buffer);
    EXPECT_EQ(buffer, &blob);  // still the caller's
    EXPECT_FALSE(event.Commit());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(commits, 0);
    const auto record = Only();
    EXPECT_TRUE(record.Cancelled());
    EXPECT_EQ(record.values.size(), 1u);
    EXPECT_TRUE(logger.Contains("CDetectorEvent: Cannot set value DetectorsGroup=FaceDetector"));
}

// A host that throws while the group is set gets its event back cancelled,
// and the cancel callback runs, before the exception reaches the caller.
TEST_F(DetectorEventTest, ThrowingGroupSetterCancelsTheHostEvent) {
    // Make itself throws bad_alloc. Before that, the host event was cancelled exactly once and the
    // cancel callback ran.
    host.ThrowOnValue("DetectorsGroup");
    EXPECT_THROW(Make(), std::bad_alloc);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(commits, 0);
    const auto record = Only();
    EXPECT_TRUE(record.Cancelled());
    EXPECT_EQ(record.cancelCalls, 1);
}

// A host Commit that throws still ends the event for the caller: the cancel
// callback runs once and nothing is asked of the host again.
TEST_F(DetectorEventTest, ThrowingCommitRunsTheCancelCallbackOnce) {
    // The host saw one Commit and no Cancel: after the throw, the event asks nothing more of the
    // host. The cancel callback, not the commit callback, still marks the end.
    host.ThrowOnCommit();
    {
        CDetectorEvent event = Make();
        EXPECT_THROW(event.Commit(), std::bad_alloc);
        EXPECT_FALSE(event.IsValid());
        EXPECT_FALSE(event.Commit());
    }
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(commits, 0);
    const auto record = Only();
    EXPECT_EQ(record.commitCalls, 1);
    EXPECT_EQ(record.cancelCalls, 0);
}

// With no adjuster nothing is recorded and the buffer stays with the caller, yet the event remains
// valid and commits. Three log entries come from the group plus the two setters.
TEST_F(DetectorEventTest, MissingArgsAdjusterSkipsValuesButEventStillCommits) {
    host.NoArgsAdjuster();
    CDetectorEvent event = Make();
    EXPECT_TRUE(event.IsValid());
    event.SetValue("ObjectId", 1);
    TestHost::Blob& blob = NewBlob("ObjectImage");
    MFF::IMultimediaBuffer* buffer = &blob;
    event.SetMultimediaBuffer("ObjectImage", &buffer);
    EXPECT_EQ(buffer, &blob);  // still the caller's
    EXPECT_TRUE(event.IsValid());
    // Once for the group, once per setter: the host is asked again each time.
    EXPECT_EQ(logger.Find("CDetectorEvent: Cannot get event args adjuster").size(), 3u);
    EXPECT_TRUE(event.Commit());
    EXPECT_EQ(commits, 1);
    const auto record = Only();
    EXPECT_TRUE(record.Committed());
    EXPECT_TRUE(record.values.empty());
}

// The adjuster is missing during construction, so the group is never written. The first setter
// obtains it, and the second reuses it although the host would refuse again; hence only one
// warning.
TEST_F(DetectorEventTest, AdjusterIsAskedUntilGivenThenKept) {
    host.NoArgsAdjuster(true);
    CDetectorEvent event = Make();
    host.NoArgsAdjuster(false);
    event.SetValue("ObjectId", 5);
    host.NoArgsAdjuster(true);
    event.SetValue("TrackId", 6);  // the kept adjuster, no new question
    EXPECT_TRUE(event.Commit());
    const auto record = Only();
    EXPECT_FALSE(record.Has("DetectorsGroup"));
    EXPECT_EQ(record.Int("ObjectId"), 5);
    EXPECT_EQ(record.Int("TrackId"), 6);
    EXPECT_EQ(logger.Find("CDetectorEvent: Cannot get event args adjuster").size(), 1u);
}

// A null host event makes the event empty and failed from the start. Setters, Commit and Cancel do
// nothing, the buffer stays with the caller, and neither callback runs.
TEST_F(DetectorEventTest, EmptyEventDoesNothingAndRunsNoCallback) {
    TestHost::Blob& blob = NewBlob("ObjectImage");
    {
        CDetectorEvent event(nullptr, &logger, "FaceDetector", [this] { ++commits; }, [this] { ++cancels; });
        EXPECT_FALSE(event.IsValid());
        EXPECT_TRUE(event.IsFailed());
        event.SetValue("ObjectId", 1);
        MFF::IMultimediaBuffer* buffer = &blob;
        event.SetMultimediaBuffer("ObjectImage", &buffer);
        EXPECT_EQ(buffer, &blob);
        EXPECT_FALSE(event.Commit());
        event.Cancel();
    }
    EXPECT_EQ(commits + cancels, 0);
    EXPECT_EQ(logger.Size(), 0u);
    EXPECT_EQ(host.Size(), 0u);
}

// The destructor of an event still open cancels the host event once and runs the cancel callback.
TEST_F(DetectorEventTest, DroppedOpenEventIsCancelledOnce) {
    { CDetectorEvent event = Make(); }
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(commits, 0);
    const auto record = Only();
    EXPECT_TRUE(record.Cancelled());
    EXPECT_EQ(record.cancelCalls, 1);
}

// Cancel is idempotent, and Commit after Cancel returns false without running the commit callback.
TEST_F(DetectorEventTest, CancelThenCommitRunsOnlyTheCancelCallback) {
    CDetectorEvent event = Make();
    event.Cancel();
    event.Cancel();
    EXPECT_FALSE(event.Commit());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(Only().cancelCalls, 1);
}

// Only a commit callback is given. Inside it the event is already empty, so a re-entrant Commit
// returns false and the host sees one commit.
TEST_F(DetectorEventTest, CallbackSeesAnEmptyEvent) {
    CDetectorEvent* self = nullptr;
    bool sawEmpty = false;
    CDetectorEvent event(host.CreateEvent(&detector, "FaceEvent", 1, Analytics::ESingleEvent), &logger, "Mask",
                         [&] { sawEmpty = !self->IsValid() && !self->Commit(); });
    self = &event;
    EXPECT_TRUE(event.Commit());
    EXPECT_TRUE(sawEmpty);
    EXPECT_EQ(Only().commitCalls, 1);
}

// Values set before the move stay in the host event, and the moved-from source ignores setters and
// Commit. Its destructor cancels nothing, so the only callback is the single commit.
TEST_F(DetectorEventTest, MovedFromEventIsEmpty) {
    {
        CDetectorEvent source = Make();
        source.SetValue("ObjectId", 3);
        {
            CDetectorEvent moved(std::move(source));
            EXPECT_FALSE(source.IsValid());
            source.SetValue("Ignored", 1);
            EXPECT_FALSE(source.Commit());
            moved.SetValue("TrackId", 4);
            EXPECT_TRUE(moved.Commit());
        }
    }
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(cancels, 0);
    const auto record = Only();
    EXPECT_EQ(record.commitCalls, 1);
    EXPECT_EQ(record.cancelCalls, 0);
    EXPECT_EQ(record.Int("ObjectId"), 3);
    EXPECT_EQ(record.Int("TrackId"), 4);
    EXPECT_FALSE(record.Has("Ignored"));
}

// The failed state moves with the event, and exactly one cancel runs even though both objects are
// destroyed.
TEST_F(DetectorEventTest, MovedFailedEventStaysFailed) {
    host.RefuseValue("Json");
    CDetectorEvent source = Make();
    source.SetValue("Json", "x");
    CDetectorEvent moved(std::move(source));
    EXPECT_FALSE(moved.IsValid());
    EXPECT_FALSE(moved.Commit());
    EXPECT_EQ(cancels, 1);
}

// The loop covers a null logger and a logger set to LOG_ERROR. In both, the refusal's LOG_WARNING
// entry is not written, while the event still fails.
TEST_F(DetectorEventTest, NoWarningWithoutLoggerOrAboveLevel) {
    host.RefuseValue("Json");
    for (ILogger* quiet : {static_cast<ILogger*>(nullptr), static_cast<ILogger*>(&logger)}) {
        logger.SetLevel(LOG_ERROR);
        CDetectorEvent event(host.CreateEvent(&detector, "FaceEvent", 1, Analytics::ESingleEvent), quiet, "Mask");
        event.SetValue("Json", "x");
        EXPECT_FALSE(event.IsValid());
        EXPECT_FALSE(event.Commit());
    }
    EXPECT_EQ(logger.Size(), 0u);
}

}  // namespace

namespace {

// A logger whose writing fails.
class ThrowingLogger : public ZEL8::ILogger {
public:
    // GetLogLevel reports LOG_DEBUG so every warning is attempted, and both Log overloads throw.
    ZEL8_CONTRACT_TABLE(ThrowingLogger)
    ZEL8::int32_t GetLogLevel() const override { return ZEL8::LOG_DEBUG; }
    void Log(ZEL8::int32_t, const char*) override { throw std::runtime_error("disk full"); }
    void Log(ZEL8::int32_t, const char*, ZEL8::int32_t, const char*, const char*) override {
        throw std::runtime_error("disk full");
    }
};
const ZEL8::ContractEntry<ThrowingLogger> kThrowingContracts[] = {
    ZEL8::Contract<ThrowingLogger, ZEL8::IContract>(),
    ZEL8::Contract<ThrowingLogger, ZEL8::ILogger>(),
};
const ZEL8::ContractTable<ThrowingLogger> ThrowingLogger::Contracts{kThrowingContracts};

// A logger that throws while a refusal is being reported must end the process rather than let the
// exception escape. The empty pattern accepts any stderr output, and the threadsafe style re-runs
// the test binary to execute the statement.
TEST(DetectorEventDeathTest, FailingWarningAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            FrameworkTests::Detector detector;
            TestHost::EventFactory host;
            host.RefuseValue("Json");
            ThrowingLogger logger;
            ZEL8::Framework::CDetectorEvent event(
                host.CreateEvent(&detector, "FaceEvent", 1, ZEL8::Analytics::ESingleEvent), &logger, "Mask");
            event.SetValue("Json", "x");
        },
        "");
}

// A text property yields ENotError and the string. An int property yields EInvalidPropertyType and
// a missing one ENoSuchProperty; the failed calls leave out holding the earlier value.
TEST(GetStringProperty, ReadsTheHostsTargets) {
    TestHost::Target target(1);
    target.With("FaceId", "0f8fad5b").With("ObjectId", 5);
    std::string out;
    EXPECT_EQ(ZEL8::VisualPrimitives::GetStringProperty(&target, "FaceId", out), ZEL8::ENotError);
    EXPECT_EQ(out, "0f8fad5b");
    EXPECT_EQ(ZEL8::VisualPrimitives::GetStringProperty(&target, "ObjectId", out), ZEL8::EInvalidPropertyType);
    EXPECT_EQ(ZEL8::VisualPrimitives::GetStringProperty(&target, "Missing", out), ZEL8::ENoSuchProperty);
    EXPECT_EQ(out, "0f8fad5b");
}

}  // namespace
