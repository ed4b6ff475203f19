// The mask-rule detector over the test host: the host hands it target lists
// with "EvasionType" values and records the "EvasionDetected" events.
#include "FaceEvasionDetector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestHost/TestHost.h"

namespace {

using TestHost::EventKind;
using TestHost::EventRecord;
using ZEL8::RectangleF;

// Expected value of the `file` field in every log entry the detector writes.
constexpr const char* kLogFile = "Detectors/PivotFaceDetector/src/FaceEvasionDetector";
// The target status these tests use to report a target lost; a status of 0 means an ordinary
// sighting.
constexpr ZEL8::int32_t kLost = 2;

// Mask states.
constexpr ZEL8::int32_t kNone = ZEL8::Analytics::EUnclassified;
// These states are combined with `|` in the cases, so a target can report several mask states in
// one list.
constexpr ZEL8::int32_t kNo = ZEL8::Analytics::ENoMask;
constexpr ZEL8::int32_t kLower = ZEL8::Analytics::ELowerMask;
constexpr ZEL8::int32_t kFull = ZEL8::Analytics::EFullMask;
constexpr ZEL8::int32_t kOther = ZEL8::Analytics::EOtherMask;
constexpr ZEL8::int32_t kNotInPlace = ZEL8::Analytics::ELowerMaskNotInPlace;

// List 0 is at 1000, and each list adds 40: list 4 is at 1160, and list 19 is at 1760.
ZEL8::timestamp_t TimeOf(std::size_t list) { return 1000 + 40 * list; }
// Each list places the target a little further right, so a region tells
// which list it came from.
RectangleF GeometryOf(std::size_t list) { return RectangleF(0.01 * static_cast<double>(list), 0.2, 0.25, 0.3); }

// Wall-clock milliseconds, used to bracket the end times the detector stamps when it is destroyed
// between lists.
ZEL8::timestamp_t NowMs() {
    using namespace std::chrono;
    return static_cast<ZEL8::timestamp_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// A status of 0 is an ordinary sighting; pass kLost to report the target lost in that list.
struct TargetRow {
    ZEL8::uint32_t id;
    ZEL8::int32_t type;
    ZEL8::int32_t status = 0;
};

struct Setting {
    const char* key;
    const char* value;
};

// Shared by the plain and the parameterised suites. It owns the test host and a detector wired to
// the host's logger and event factory.
class EvasionFixture {
public:
    EvasionFixture() : m_detector(new FaceEvasion::FaceEvasionDetector(&host.logger, &host.events)) {}
    virtual ~EvasionFixture() = default;

    FaceEvasion::FaceEvasionDetector& Detector() { return *m_detector; }
    ZEL8::Analytics::IMediaReceiver* Receiver() { return m_detector.get(); }
    // Destroys the detector the way the host does.
    void DestroyDetector() { m_detector.reset(); }

    // List number `index` (its time and the targets' geometry follow from it).
    TestHost::TargetList& MakeList(std::size_t index, const std::vector<TargetRow>& targets) {
        // Every target in a list gets that list's geometry, so an event's region shows which list
        // raised it.
        TestHost::TargetList& list = host.targets.Create(TimeOf(index));
        for (const TargetRow& row : targets) {
            list.Add(row.id).WithStatus(row.status).WithGeometry(GeometryOf(index)).With("EvasionType", row.type);
        }
        return list;
    }

    // Each delivered list must be destroyed exactly once by the detector, whatever the result, and
    // this is checked on every send.
    ZEL8::result_t SendList(std::size_t index, const std::vector<TargetRow>& targets) {
        TestHost::TargetList& list = MakeList(index, targets);
        const TestHost::Delivery delivery = TestHost::Send(Receiver(), list);
        EXPECT_TRUE(delivery.destroyed.DestroyedOnce()) << "list " << index;
        return delivery.result;
    }

    // One list per state, all for target `id`, numbered from `first`.
    void SendStates(const std::vector<ZEL8::int32_t>& states, std::size_t first = 0, ZEL8::uint32_t id = 7) {
        // Lists are numbered from `first` onwards, so a later call can continue the timeline where
        // an earlier one stopped.
        for (std::size_t i = 0; i < states.size(); ++i) {
            EXPECT_EQ(SendList(first + i, {{id, states[i]}}), ZEL8::ENotError) << "list " << first + i;
        }
    }

    // Only committed events, in the order the host received them.
    std::vector<EventRecord> Evasions() const { return host.events.Committed("EvasionDetected"); }

    void Apply(const std::vector<Setting>& settings, std::optional<ZEL8::int32_t> threshold) {
        // An ASSERT here leaves only this helper, so a refused setting lets the caller go on.
        for (const Setting& s : settings) ASSERT_EQ(Detector().SetValue(s.key, s.value), ZEL8::ENotError) << s.key;
        if (threshold) {
            ASSERT_EQ(Detector().SetValue("ConsecutiveMaskEventsThreshold", *threshold), ZEL8::ENotError);
        }
    }

    TestHost::Host host;

private:
    // The detector is released through Destroy, the way the host releases it, and never through
    // delete.
    struct Destroyer {
        void operator()(FaceEvasion::FaceEvasionDetector* detector) const { detector->Destroy(); }
    };
    // Declared after the host: it ends its open events into the host's factory.
    std::unique_ptr<FaceEvasion::FaceEvasionDetector, Destroyer> m_detector;
};

// Destroying the detector first lets its final end events reach the host before Problems() is
// checked.
class FaceEvasionTest : public EvasionFixture, public ::testing::Test {
protected:
    void TearDown() override {
        DestroyDetector();
        EXPECT_THAT(host.Problems(), ::testing::IsEmpty());
    }
};

// A begin must carry the list's time and that list's region, exactly the three names shown, the
// two-detector group, and a 36-character UUID.
void ExpectBegin(const EventRecord& event, std::size_t list) {
    SCOPED_TRACE("begin expected from list " + std::to_string(list));
    EXPECT_EQ(event.kind, EventKind::Begin);
    EXPECT_EQ(event.time, TimeOf(list));
    ASSERT_TRUE(event.Has("EventRegion"));
    const std::vector<RectangleF> region = event.Rectangles("EventRegion");
    ASSERT_EQ(region.size(), 1u);
    EXPECT_DOUBLE_EQ(region[0].left, GeometryOf(list).left);
    EXPECT_DOUBLE_EQ(region[0].top, GeometryOf(list).top);
    EXPECT_DOUBLE_EQ(region[0].width, GeometryOf(list).width);
    EXPECT_DOUBLE_EQ(region[0].height, GeometryOf(list).height);
    EXPECT_THAT(event.Names(), ::testing::UnorderedElementsAre("DetectorsGroup", "EventUuid", "EventRegion"));
    EXPECT_EQ(event.String("DetectorsGroup"), "FaceEvasionDetector,PrivacyDetector");
    EXPECT_EQ(event.String("EventUuid").size(), 36u);
}

// An end carries no region and must repeat the UUID of the begin it closes.
void ExpectEnd(const EventRecord& event, const EventRecord& begin, ZEL8::timestamp_t time) {
    EXPECT_EQ(event.kind, EventKind::End);
    EXPECT_EQ(event.time, time);
    EXPECT_THAT(event.Names(), ::testing::UnorderedElementsAre("DetectorsGroup", "EventUuid"));
    EXPECT_EQ(event.String("EventUuid"), begin.String("EventUuid"));
}

// ---- Sequences for one target

struct Expected {
    EventKind kind;
    std::size_t list;
};

// Each state is sent for target 7, one list each from list 0. Expected events name the list whose
// time they carry.
struct SequenceCase {
    const char* name;
    std::vector<Setting> settings;
    std::optional<ZEL8::int32_t> threshold;
    std::vector<ZEL8::int32_t> states;  // one list each
    std::vector<Expected> events;
};

// Cases show by name in test listings.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

std::vector<ZEL8::int32_t> Repeat(ZEL8::int32_t state, std::size_t count) {
    return std::vector<ZEL8::int32_t>(count, state);
}

std::vector<ZEL8::int32_t> Join(std::initializer_list<std::vector<ZEL8::int32_t>> parts) {
    std::vector<ZEL8::int32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The default threshold is five consecutive violations. For example, in
// KeptListResetsTheWatchingCount, lists 0-3 violate, list 4 keeps the rules and resets the count,
// and lists 5-9 violate, so the begin comes at 9. kNone lists neither add nor reset: violations at
// 0, 1, 3, 6 and 7 put the fifth at 7. One kept list right after the begin ends it. A violation
// after the begin means five kept lists are needed, as in the end at 10.
const SequenceCase kSequences[] = {
    {"FiveLowerMasksBeginOnTheFifth", {}, {}, Repeat(kLower, 5), {{EventKind::Begin, 4}}},
    {"FourLowerMasksRaiseNothing", {}, {}, Repeat(kLower, 4), {}},
    {"NoMaskAloneNeverBreaksDefaults", {}, {}, Repeat(kNo, 12), {}},
    {"FullMaskAloneNeverBreaksDefaults", {}, {}, Repeat(kFull, 12), {}},
    {"OtherMaskAloneNeverBreaksDefaults", {}, {}, Repeat(kOther, 12), {}},
    {"LowerMaskWithOtherBitsBreaks",
     {},
     {},
     {kLower | kNo, kLower | kFull, kLower | kOther, kLower | kNotInPlace, kLower | kFull | kOther},
     {{EventKind::Begin, 4}}},
    {"KeptListResetsTheWatchingCount", {}, {}, Join({Repeat(kLower, 4), {kNo}, Repeat(kLower, 5)}),
     {{EventKind::Begin, 9}}},
    {"ZeroStatesNeitherAddNorReset", {}, {}, {kLower, kLower, kNone, kLower, kNone, kNone, kLower, kLower},
     {{EventKind::Begin, 7}}},
    {"OneKeptListRightAfterTheBeginEnds", {}, {}, Join({Repeat(kLower, 5), {kNo}}),
     {{EventKind::Begin, 4}, {EventKind::End, 5}}},
    {"ViolationAfterTheBeginRestartsTheCount", {}, {}, Join({Repeat(kLower, 6), Repeat(kNo, 5)}),
     {{EventKind::Begin, 4}, {EventKind::End, 10}}},
    {"FourKeptListsAfterARestartKeepItOpen", {}, {}, Join({Repeat(kLower, 6), Repeat(kNo, 4)}),
     {{EventKind::Begin, 4}}},
    {"ZeroStatesWhileOpenNeitherAddNorReset", {}, {},
     Join({Repeat(kLower, 6), {kNo, kNo, kNone, kNo, kNo, kNone, kNo}}),
     {{EventKind::Begin, 4}, {EventKind::End, 12}}},
    {"EndedTargetBeginsAgain", {}, {}, Join({Repeat(kLower, 6), Repeat(kNo, 6), Repeat(kLower, 5)}),
     {{EventKind::Begin, 4}, {EventKind::End, 10}, {EventKind::Begin, 16}}},
    {"DisagreeingListRightAfterTheEndAddsToTheCount", {}, {}, Join({Repeat(kLower, 6), Repeat(kNo, 5), {kLower}}),
     {{EventKind::Begin, 4}, {EventKind::End, 10}, {EventKind::Begin, 11}}},
    {"ThresholdOneBeginsAndEndsAtOnce", {}, 1, {kNo, kLower, kNo, kLower},
     {{EventKind::Begin, 1}, {EventKind::End, 2}, {EventKind::Begin, 3}}},
    {"ThresholdZeroBeginsAndEndsAtOnce", {}, 0, {kNo, kLower, kNo, kLower},
     {{EventKind::Begin, 1}, {EventKind::End, 2}, {EventKind::Begin, 3}}},
    {"ThresholdTwo", {}, 2, {kLower, kNo, kLower, kLower, kLower, kNo, kNo},
     {{EventKind::Begin, 3}, {EventKind::End, 6}}},
    {"NegativeThresholdNeverBegins", {}, -1, Repeat(kLower, 40), {}},
    {"NoMaskAbsenceMakesOtherMaskAloneBreak", {{"NoMask", "Absence"}}, {}, Repeat(kOther, 5),
     {{EventKind::Begin, 4}}},
    {"NoMaskAbsenceKeptByNoMask", {{"NoMask", "Absence"}}, {}, Repeat(kNo, 10), {}},
    {"NoMaskAbsenceEndsWhenNoMaskReturns", {{"NoMask", "Absence"}}, {},
     Join({Repeat(kFull, 5), Repeat(kNo, 5)}), {{EventKind::Begin, 4}, {EventKind::End, 5}}},
    {"LowerMaskOffIgnoresIt", {{"LowerMask", "Off"}}, {}, Repeat(kLower, 10), {}},
    {"LowerMaskAbsenceBreaksWithoutIt", {{"LowerMask", "Absence"}}, {}, Join({Repeat(kLower, 3), Repeat(kNo, 5)}),
     {{EventKind::Begin, 7}}},
    {"FullMaskPresenceBreaks", {{"FullMask", "Presence"}}, {}, Repeat(kFull, 5), {{EventKind::Begin, 4}}},
    {"FullMaskAbsenceBreaksWithoutIt", {{"FullMask", "Absence"}, {"LowerMask", "Off"}}, {},
     Join({Repeat(kFull, 5), Repeat(kLower, 5)}), {{EventKind::Begin, 9}}},
    {"NotInPlacePresenceBreaks", {{"LowerMaskNotInPlace", "Presence"}}, {}, Repeat(kNotInPlace, 5),
     {{EventKind::Begin, 4}}},
    {"NotInPlaceAbsenceBreaksWithoutIt", {{"LowerMaskNotInPlace", "Absence"}, {"LowerMask", "Off"}}, {},
     Join({Repeat(kNotInPlace | kLower, 5), Repeat(kLower, 5)}), {{EventKind::Begin, 9}}},
    {"AllOffNeverBreaks", {{"LowerMask", "Off"}}, 1, {kNo, kLower, kFull, kOther, kNotInPlace, 31}, {}},
};

// One test per entry in kSequences, named after the case.
class FaceEvasionSequence : public EvasionFixture, public ::testing::TestWithParam<SequenceCase> {};

TEST_P(FaceEvasionSequence, RaisesTheExpectedEvents) {
    const SequenceCase& c = GetParam();
    Apply(c.settings, c.threshold);
    SendStates(c.states);

    const std::vector<EventRecord> events = Evasions();
    ASSERT_EQ(events.size(), c.events.size());
    const EventRecord* begin = nullptr;
    // Each end is checked against the most recent begin. A new begin must not reuse the UUID of
    // the begin before it.
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        ASSERT_EQ(events[i].kind, c.events[i].kind);
        if (c.events[i].kind == EventKind::Begin) {
            ExpectBegin(events[i], c.events[i].list);
            if (begin != nullptr) {
                EXPECT_NE(events[i].String("EventUuid"), begin->String("EventUuid"));
            }
            begin = &events[i];
        } else {
            ASSERT_NE(begin, nullptr);
            ExpectEnd(events[i], *begin, TimeOf(c.events[i].list));
        }
    }
    // The sequence must complete without cancelled events or logged errors. The detector is
    // destroyed here because this suite has no TearDown, so any ends raised at destruction come
    // after the check on `events`.
    EXPECT_THAT(host.events.Cancelled(), ::testing::IsEmpty());
    EXPECT_EQ(host.logger.Count(ZEL8::LOG_ERROR), 0u);
    DestroyDetector();
    EXPECT_THAT(host.Problems(), ::testing::IsEmpty());
}

// Case names become test names, so each one must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Sequences, FaceEvasionSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// ---- Several targets, lost targets, destruction

TEST_F(FaceEvasionTest, TargetsAreCountedApart) {
    // Target 1 violates five times and begins at list 4. Target 2 keeps the rules. Target 3
    // violates four times and is then reset by list 4. In list 5, targets 3 and 2 each add only
    // one violation, and target 1 being absent ends nothing.
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(SendList(i, {{1, kLower}, {2, kNo}, {3, i < 4 ? kLower : kNo}}), ZEL8::ENotError);
    }
    ASSERT_EQ(SendList(5, {{3, kLower}, {2, kLower}}), ZEL8::ENotError);

    const auto events = Evasions();
    ASSERT_EQ(events.size(), 1u);
    ExpectBegin(events[0], 4);
}

// Only the lost target's event ends, stamped with the time of the list that reported it lost;
// target 1's event stays open.
TEST_F(FaceEvasionTest, LostTargetEndsItsOwnEventWithTheListsTime) {
    SendStates(Repeat(kLower, 5), 0, 1);
    SendStates(Repeat(kLower, 5), 5, 2);
    ASSERT_EQ(SendList(10, {{1, kLower}, {2, kLower, kLost}}), ZEL8::ENotError);

    const auto events = Evasions();
    ASSERT_EQ(events.size(), 3u);
    ExpectBegin(events[0], 4);
    ExpectBegin(events[1], 9);
    EXPECT_NE(events[0].String("EventUuid"), events[1].String("EventUuid"));
    ExpectEnd(events[2], events[1], TimeOf(10));
}

// A lost report ends the event even though the state it carries keeps the rules. Afterwards the
// target starts from zero: four violations in lists 6-9 raise nothing, and the fifth, at 10,
// begins with a new UUID.
TEST_F(FaceEvasionTest, LostTargetComesBackUnseen) {
    SendStates(Repeat(kLower, 5));
    ASSERT_EQ(SendList(5, {{7, kNo, kLost}}), ZEL8::ENotError);
    SendStates(Repeat(kLower, 4), 6);
    ASSERT_EQ(Evasions().size(), 2u) << "the count starts again after a lost report";
    SendStates({kLower}, 10);

    const auto events = Evasions();
    ASSERT_EQ(events.size(), 3u);
    ExpectEnd(events[1], events[0], TimeOf(5));
    ExpectBegin(events[2], 10);
    EXPECT_NE(events[2].String("EventUuid"), events[0].String("EventUuid"));
}

// The violation carried by the lost report itself is not counted, so five more are needed, with
// the begin at list 9.
TEST_F(FaceEvasionTest, LostWhileWatchingForgetsTheCount) {
    SendStates(Repeat(kLower, 4));
    ASSERT_EQ(SendList(4, {{7, kLower, kLost}}), ZEL8::ENotError);
    SendStates(Repeat(kLower, 4), 5);
    EXPECT_THAT(Evasions(), ::testing::IsEmpty());
    SendStates({kLower}, 9);
    ASSERT_EQ(Evasions().size(), 1u);
    ExpectBegin(Evasions()[0], 9);
}

// Lost reports for ids the detector has never seen raise nothing and log nothing, and target 7's
// four violations still stand.
TEST_F(FaceEvasionTest, LostReportOfAnUnknownTargetChangesNothing) {
    SendStates(Repeat(kLower, 4));
    ASSERT_EQ(SendList(4, {{99, kLower, kLost}, {100, kNone, kLost}}), ZEL8::ENotError);
    EXPECT_THAT(host.events.All(), ::testing::IsEmpty());
    EXPECT_EQ(host.logger.Size(), 0u);
    SendStates({kLower}, 5);
    ASSERT_EQ(Evasions().size(), 1u);
    ExpectBegin(Evasions()[0], 5);
}

// With a negative threshold set while events are open, 30 kept lists per target end nothing. Only
// the lost report for target 1 ends its event.
TEST_F(FaceEvasionTest, NegativeThresholdLeavesOpenEventsToLostReports) {
    SendStates(Repeat(kLower, 5), 0, 1);
    SendStates(Repeat(kLower, 5), 5, 2);
    ASSERT_EQ(Detector().SetValue("ConsecutiveMaskEventsThreshold", -5), ZEL8::ENotError);
    SendStates(Repeat(kNo, 30), 10, 1);
    SendStates(Repeat(kNo, 30), 40, 2);
    EXPECT_EQ(Evasions().size(), 2u) << "kept rules never end an event by count";
    ASSERT_EQ(SendList(70, {{1, kNo, kLost}}), ZEL8::ENotError);

    const auto events = Evasions();
    ASSERT_EQ(events.size(), 3u);
    ExpectEnd(events[2], events[0], TimeOf(70));
}

// Destruction ends both open events with the current wall-clock time. Target 3 had only three
// violations and gets nothing. The order of the two ends is not fixed, so the UUIDs are matched
// unordered.
TEST_F(FaceEvasionTest, DestructionEndsOpenEventsAtTheCurrentTime) {
    SendStates(Repeat(kLower, 5), 0, 1);
    SendStates(Repeat(kLower, 5), 5, 2);
    SendStates(Repeat(kLower, 3), 10, 3);  // watching only
    ASSERT_EQ(Evasions().size(), 2u);

    const ZEL8::timestamp_t before = NowMs();
    DestroyDetector();
    const ZEL8::timestamp_t after = NowMs();

    const auto events = Evasions();
    ASSERT_EQ(events.size(), 4u);
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(events[i].kind, EventKind::End);
        EXPECT_GE(events[i].time, before);
        EXPECT_LE(events[i].time, after);
        EXPECT_THAT(events[i].Names(), ::testing::UnorderedElementsAre("DetectorsGroup", "EventUuid"));
    }
    EXPECT_THAT((std::vector<std::string>{events[2].String("EventUuid"), events[3].String("EventUuid")}),
                ::testing::UnorderedElementsAre(events[0].String("EventUuid"), events[1].String("EventUuid")));
}

// The event source is the detector's IDetector view, not some other base-class pointer.
TEST_F(FaceEvasionTest, EventsComeFromTheDetectorsView) {
    SendStates(Repeat(kLower, 5));
    ASSERT_EQ(Evasions().size(), 1u);
    EXPECT_EQ(Evasions()[0].source, static_cast<ZEL8::Analytics::IDetector*>(&Detector()));
}

// ---- Host refuses the begin: the target keeps watching and tries again

enum class Refusal { NoEvent, RegionRefused };

// Which way the host refuses the fifth list's begin: it creates no event, or it refuses to set the
// region value.
struct RefusalCase {
    const char* name;
    Refusal refusal;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class FaceEvasionRefusedBegin : public EvasionFixture, public ::testing::TestWithParam<RefusalCase> {
protected:
    // Four violating lists, then the host refuses the fifth list's begin.
    void RefuseTheBegin() {
        // Four violations come first, so the fifth list is the one that reaches the threshold and
        // tries to begin.
        SendStates(Repeat(kLower, 4));
        if (GetParam().refusal == Refusal::NoEvent) {
            host.events.NoEventForNext(1);
        } else {
            host.events.RefuseValue("EventRegion");
        }
        SendStates({kLower}, 4);
        // The refusal is lifted again after the fifth list, so the retry in later lists can
        // succeed.
        if (GetParam().refusal == Refusal::RegionRefused) host.events.RefuseValue("EventRegion", 0);
        ASSERT_THAT(Evasions(), ::testing::IsEmpty());
    }

    void TearDown() override {
        DestroyDetector();
        EXPECT_THAT(host.Problems(), ::testing::IsEmpty());
    }
};

// The count stays at the threshold after a refused begin, so the very next violating list begins.
TEST_P(FaceEvasionRefusedBegin, NextViolatingListTriesAgain) {
    RefuseTheBegin();
    SendStates({kLower}, 5);
    const auto events = Evasions();
    ASSERT_EQ(events.size(), 1u);
    ExpectBegin(events[0], 5);
}

// A refused begin leaves nothing open, so the lost report has nothing to end.
TEST_P(FaceEvasionRefusedBegin, LostTargetRaisesNothing) {
    RefuseTheBegin();
    ASSERT_EQ(SendList(5, {{7, kLower, kLost}}), ZEL8::ENotError);
    DestroyDetector();
    EXPECT_THAT(Evasions(), ::testing::IsEmpty());
}

// After the refusal, eight kept lists reset the count to zero. Violations at lists 13-16 make
// four, and the begin comes at 17. Destruction then adds its end, for two events.
TEST_P(FaceEvasionRefusedBegin, KeptRulesRaiseNothing) {
    RefuseTheBegin();
    SendStates(Repeat(kNo, 8), 5);
    EXPECT_THAT(Evasions(), ::testing::IsEmpty());
    // The kept lists reset the count: five violations are needed again.
    SendStates(Repeat(kLower, 4), 13);
    EXPECT_THAT(Evasions(), ::testing::IsEmpty());
    SendStates({kLower}, 17);
    ASSERT_EQ(Evasions().size(), 1u);
    ExpectBegin(Evasions()[0], 17);
    DestroyDetector();
    EXPECT_EQ(Evasions().size(), 2u);
}

TEST_P(FaceEvasionRefusedBegin, DestructionRaisesNothing) {
    RefuseTheBegin();
    DestroyDetector();
    EXPECT_THAT(Evasions(), ::testing::IsEmpty());
}

const RefusalCase kRefusals[] = {
    {"NoHostEvent", Refusal::NoEvent},
    {"RegionRefused", Refusal::RegionRefused},
};

INSTANTIATE_TEST_SUITE_P(Refusals, FaceEvasionRefusedBegin, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// When the host gives no event for the end, the detector asks again within the same Receive. The
// second end is therefore stamped with the current time, not the list's time. Destruction adds
// nothing because the event is already closed.
TEST_F(FaceEvasionTest, EndWithoutHostEventIsRaisedAgainAtOnce) {
    SendStates(Repeat(kLower, 5));
    host.events.NoEventForNext(1);
    const ZEL8::timestamp_t before = NowMs();
    SendStates({kNo}, 5);

    const auto events = Evasions();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, EventKind::End);
    EXPECT_GE(events[1].time, before);
    EXPECT_EQ(events[1].String("EventUuid"), events[0].String("EventUuid"));
    DestroyDetector();
    EXPECT_EQ(Evasions().size(), 2u);
}

// ---- A host that throws while "EvasionDetected" events begin and end

struct HostThrowCase {
    const char* name;
    const char* value;  // the setter that throws; null: the nth CreateEvent throws
    int nth;
    std::size_t failingList;
};

void PrintTo(const HostThrowCase& c, std::ostream* os) { *os << c.name; }

class FaceEvasionThrowingHost : public EvasionFixture, public ::testing::TestWithParam<HostThrowCase> {};

// Without a throw: begin at list 4, end at 10, begin at 16, end at 18 (lost);
// list 19 reports the target lost once more. The list whose raise throws
// gives 1 and changes nothing else: a begin comes with the next violating
// list, an end with the next list that keeps the rules or the next lost
// report. Begins and ends still pair up, and nothing waits forever.
TEST_P(FaceEvasionThrowingHost, ReceiveGivesOneAndEventsStillPairUp) {
    // Either the nth CreateEvent call throws, or the nth call to the named value setter throws. A
    // watchdog guards against any wait that never returns.
    const HostThrowCase& c = GetParam();
    TestHost::Watchdog watchdog(c.name);
    if (c.value == nullptr) {
        host.events.ThrowOnEvent(c.nth);
    } else {
        host.events.ThrowOnValue(c.value, c.nth);
    }
    const std::vector<ZEL8::int32_t> states = Join({Repeat(kLower, 6), Repeat(kNo, 6), Repeat(kLower, 6)});
    // Lists 0-17 carry the states. Lists 18 and 19 report target 7 lost, so list 18 ends the
    // second event and list 19 finds nothing open. Only failingList may answer EGeneralError.
    for (std::size_t i = 0; i < states.size() + 2; ++i) {
        const ZEL8::int32_t status = i < states.size() ? 0 : kLost;
        const ZEL8::int32_t type = i < states.size() ? states[i] : kLower;
        EXPECT_EQ(SendList(i, {{7, type, status}}), i == c.failingList ? ZEL8::EGeneralError : ZEL8::ENotError)
            << "list " << i;
    }
    // The single error logged shows that the host's throw reaches the detector as std::bad_alloc.
    EXPECT_THAT(host.logger.Texts(), ::testing::ElementsAre("Error during frame prcessing: std::bad_alloc"));
    DestroyDetector();

    const auto events = Evasions();
    ASSERT_EQ(events.size(), 4u);
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i].kind, EventKind::Begin) << i;
        EXPECT_EQ(events[i + 1].kind, EventKind::End) << i + 1;
        EXPECT_EQ(events[i].String("EventUuid"), events[i + 1].String("EventUuid")) << i;
    }
    for (const EventRecord& event : events) {
        // Every event must carry a list time no later than list 19's, 1760. An end left for
        // destruction would carry the much later wall-clock time.
        EXPECT_LE(event.time, TimeOf(states.size() + 1)) << "no end waited for the destruction";
    }
    // A throwing setter leaves its half-built event cancelled. A throwing CreateEvent leaves no
    // event to cancel.
    EXPECT_EQ(host.events.Cancelled().size(), c.value == nullptr ? 0u : 1u);
    // No host event may be left open, whichever step threw.
    for (const EventRecord& event : host.events.All()) {
        EXPECT_NE(event.state, TestHost::EventState::Open) << event.index;
    }
    EXPECT_THAT(host.Problems(), ::testing::IsEmpty());
}

// The CreateEvent calls go 1 for the begin at list 4, 2 for the end at 10, 3 for the begin at 16,
// and 4 for the lost end at 18. Each setter case names the call that makes that event.
const HostThrowCase kHostThrows[] = {
    {"FirstBeginsCreateEvent", nullptr, 1, 4},
    {"FirstEndsCreateEvent", nullptr, 2, 10},
    {"SecondBeginsCreateEvent", nullptr, 3, 16},
    {"LostReportsCreateEvent", nullptr, 4, 18},
    {"BeginsGroupSetter", "DetectorsGroup", 1, 4},
    {"BeginsRegionSetter", "EventRegion", 1, 4},
    {"EndsUuidSetter", "EventUuid", 2, 10},
    {"LostReportsGroupSetter", "DetectorsGroup", 4, 18},
};

INSTANTIATE_TEST_SUITE_P(HostThrows, FaceEvasionThrowingHost, ::testing::ValuesIn(kHostThrows),
                         [](const ::testing::TestParamInfo<HostThrowCase>& info) { return info.param.name; });

// ---- Unreadable targets

enum class Failure { Status, Geometry, EvasionType };

struct FailureCase {
    const char* name;
    Failure failure;
    const char* text;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FaceEvasionUnreadable : public EvasionFixture, public ::testing::TestWithParam<FailureCase> {};

// Target 2 is evading, targets 1 and 3 have four violations each; then a list
// in which target 2 is reported lost but cannot be read.
TEST_P(FaceEvasionUnreadable, StopsTheWalkAtTheTarget) {
    // Target 2 violates in lists 0-4 and begins at 4. Targets 1 and 3 violate in lists 1-4 and
    // reach four each.
    const FailureCase& c = GetParam();
    ASSERT_EQ(SendList(0, {{2, kLower}}), ZEL8::ENotError);
    for (std::size_t i = 1; i < 5; ++i) {
        ASSERT_EQ(SendList(i, {{1, kLower}, {2, kLower}, {3, kLower}}), ZEL8::ENotError);
    }
    ASSERT_EQ(Evasions().size(), 1u);

    // In list 5, target 1 reaches its fifth violation and begins. Target 2 is reported lost but
    // fails to read, so Receive stops at it with EInvalidParams and target 3 is never visited.
    TestHost::TargetList& list = MakeList(5, {{1, kLower}, {2, kLower, kLost}, {3, kLower}});
    TestHost::Target& bad = *list.Find(2);
    switch (c.failure) {
        case Failure::Status: bad.FailGetStatus(ZEL8::EGeneralError); break;
        case Failure::Geometry: bad.FailGetGeometry(ZEL8::EInvalidParams); break;
        case Failure::EvasionType: bad.FailGetValue("EvasionType", ZEL8::ENoSuchProperty); break;
    }
    const TestHost::Delivery delivery = TestHost::Send(Receiver(), list);
    EXPECT_EQ(delivery.result, ZEL8::EInvalidParams);
    EXPECT_TRUE(delivery.destroyed.DestroyedOnce());

    // Exactly one error is logged, naming Receive, with the text for the read that failed.
    const auto errors = host.logger.Find(c.text);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, ZEL8::LOG_ERROR);
    EXPECT_EQ(errors[0].file, kLogFile);
    EXPECT_EQ(errors[0].function, "Receive");
    EXPECT_EQ(host.logger.Size(), 1u);

    auto events = Evasions();
    ASSERT_EQ(events.size(), 2u) << "target 1 began, target 2 did not end, target 3 was not visited";
    ExpectBegin(events[0], 4);
    ExpectBegin(events[1], 5);

    // Target 3 still has four violations: the next list begins its event.
    ASSERT_EQ(SendList(6, {{3, kLower}}), ZEL8::ENotError);
    events = Evasions();
    ASSERT_EQ(events.size(), 3u);
    ExpectBegin(events[2], 6);
    DestroyDetector();
    // Targets 1, 2 and 3 each have an open event, so destruction adds three ends, for six events
    // in all.
    EXPECT_EQ(Evasions().size(), 6u) << "three open events end at destruction";
    EXPECT_THAT(host.Problems(), ::testing::IsEmpty());
}

const FailureCase kFailures[] = {
    {"Status", Failure::Status, "Can't get status."},
    {"Geometry", Failure::Geometry, "Unable to get geometry."},
    {"EvasionType", Failure::EvasionType, "Can't get class type."},
};

INSTANTIATE_TEST_SUITE_P(Failures, FaceEvasionUnreadable, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// An EvasionType stored as a double cannot be read as the mask state, so the list is refused and
// an error is logged.
TEST_F(FaceEvasionTest, EvasionTypeOfAnotherKindIsUnreadable) {
    TestHost::TargetList& list = host.targets.Create(TimeOf(0));
    list.Add(7).WithGeometry(GeometryOf(0)).With("EvasionType", 2.0);
    EXPECT_EQ(TestHost::Send(Receiver(), list).result, ZEL8::EInvalidParams);
    EXPECT_TRUE(host.logger.Contains(ZEL8::LOG_ERROR, "Can't get class type."));
}

// A null buffer is refused at once, with nothing logged.
TEST_F(FaceEvasionTest, NullBufferIsRefused) {
    EXPECT_EQ(Receiver()->Receive(nullptr), ZEL8::EInvalidParams);
    EXPECT_EQ(host.logger.Size(), 0u);
}

// A frame buffer that is not a target list is still destroyed once by the detector, and refused
// without a log entry.
TEST_F(FaceEvasionTest, BufferWithoutTargetListIsDestroyedAndRefused) {
    auto frame = std::make_unique<TestHost::PlanarFrame>(8, 8, 1000);
    const TestHost::Delivery delivery = TestHost::Send(Receiver(), std::move(frame));
    EXPECT_EQ(delivery.result, ZEL8::EInvalidParams);
    EXPECT_TRUE(delivery.destroyed.DestroyedOnce());
    EXPECT_EQ(host.logger.Size(), 0u);
}

// An empty list is accepted and raises no event.
TEST_F(FaceEvasionTest, EmptyListIsWalked) {
    EXPECT_EQ(SendList(0, {}), ZEL8::ENotError);
    EXPECT_THAT(host.events.All(), ::testing::IsEmpty());
}

// ---- Exceptions while walking

// A target list whose second target throws when asked for its status.
class ThrowingList : public ZEL8::Analytics::ITargetEnumerator {
public:
    // The first target is target 7 violating, and the second throws from Current. Destroy notes
    // the log size at that moment, so the test can tell that the error was logged after the buffer
    // was released.
    ThrowingList(TestHost::Logger* logger, bool standard) : m_logger(logger), m_standard(standard) {
        m_good.WithGeometry(GeometryOf(0)).With("EvasionType", kLower);
    }
    ZEL8_CONTRACT_TABLE(ThrowingList)

    ZEL8::timestamp_t GetTimeStamp() const override { return TimeOf(0); }
    const char* GetName() const override { return "TargetList"; }
    ZEL8::MFF::BufferTypes GetBufferType() const override { return ZEL8::MFF::VideoAnalytics; }
    void Destroy() override {
        ++destroyCount;
        logSizeAtDestroy = m_logger->Size();
    }
    // The post-increment makes MoveNext succeed for cursors 0 and 1, giving two steps.
    ZEL8::bool_t MoveNext() override { return m_cursor++ < 2; }
    ZEL8::Analytics::ITarget* Current() override {
        if (m_cursor == 1) return &m_good;
        if (m_standard) throw std::runtime_error("target vanished");
        throw 42;
    }
    void Reset() override { m_cursor = 0; }
    ZEL8::Analytics::ITargetAdjuster* AddTarget(ZEL8::uint32_t) override { return nullptr; }

    int destroyCount = 0;
    std::size_t logSizeAtDestroy = 0;

private:
    TestHost::Logger* const m_logger;
    const bool m_standard;
    TestHost::Target m_good{7};
    int m_cursor = 0;
};

// The views this list answers to when asked through the contract table.
const ZEL8::ContractEntry<ThrowingList> kThrowingListContracts[] = {
    ZEL8::Contract<ThrowingList, ZEL8::IContract>(),
    ZEL8::Contract<ThrowingList, ZEL8::MFF::IMultimediaBuffer>(),
    ZEL8::Contract<ThrowingList, ZEL8::Analytics::ITargetEnumerator>(),
};
const ZEL8::ContractTable<ThrowingList> ThrowingList::Contracts{kThrowingListContracts};

// Threshold 1 makes the good target begin before the second target throws. A standard exception
// answers EGeneralError and logs its what() text.
TEST_F(FaceEvasionTest, StandardExceptionIsLoggedAfterTheBufferGoes) {
    ASSERT_EQ(Detector().SetValue("ConsecutiveMaskEventsThreshold", 1), ZEL8::ENotError);
    ThrowingList list(&host.logger, true);
    EXPECT_EQ(Receiver()->Receive(&list), ZEL8::EGeneralError);
    EXPECT_EQ(list.destroyCount, 1);
    EXPECT_EQ(list.logSizeAtDestroy, 0u);
    ASSERT_EQ(host.logger.Size(), 1u);
    const TestHost::LogEntry entry = host.logger.Entries()[0];
    EXPECT_EQ(entry.level, ZEL8::LOG_ERROR);
    EXPECT_EQ(entry.text, "Error during frame prcessing: target vanished");
    EXPECT_EQ(entry.function, "Receive");
    EXPECT_EQ(entry.file, kLogFile);
    EXPECT_EQ(Evasions().size(), 1u) << "the target before the failure keeps what it changed";
}

// An exception of any other type answers EUnknownError and logs a fixed text.
TEST_F(FaceEvasionTest, OtherExceptionIsLoggedAfterTheBufferGoes) {
    ThrowingList list(&host.logger, false);
    EXPECT_EQ(Receiver()->Receive(&list), ZEL8::EUnknownError);
    EXPECT_EQ(list.destroyCount, 1);
    EXPECT_EQ(list.logSizeAtDestroy, 0u);
    EXPECT_THAT(host.logger.Texts(), ::testing::ElementsAre("Unknown error during frame prcessing."));
}

// ---- Settings

struct TextSettingCase {
    const char* name;
    const char* key;
    const char* value;
    ZEL8::result_t result;
    ZEL8::int32_t level;
    const char* text;
};

void PrintTo(const TextSettingCase& c, std::ostream* os) { *os << c.name; }

// Values must match exactly, including case and with no trailing blank. The threshold is refused
// when given as text, and a null key or value is logged as "(null)".
const TextSettingCase kTextSettings[] = {
    {"NoMaskPresence", "NoMask", "Presence", 0, ZEL8::LOG_INFO, "Settings changed to: NoMask = Presence"},
    {"NoMaskAbsence", "NoMask", "Absence", 0, ZEL8::LOG_INFO, "Settings changed to: NoMask = Absence"},
    {"LowerMaskOff", "LowerMask", "Off", 0, ZEL8::LOG_INFO, "Settings changed to: LowerMask = Off"},
    {"FullMaskAbsence", "FullMask", "Absence", 0, ZEL8::LOG_INFO, "Settings changed to: FullMask = Absence"},
    {"NotInPlacePresence", "LowerMaskNotInPlace", "Presence", 0, ZEL8::LOG_INFO,
     "Settings changed to: LowerMaskNotInPlace = Presence"},
    {"LowerCaseValue", "LowerMask", "presence", 6, ZEL8::LOG_ERROR, "Bad parameter: LowerMask = presence"},
    {"EmptyValue", "FullMask", "", 6, ZEL8::LOG_ERROR, "Bad parameter: FullMask = "},
    {"ValueWithBlank", "NoMask", "Off ", 6, ZEL8::LOG_ERROR, "Bad parameter: NoMask = Off "},
    {"UnknownKey", "Mask", "Off", 6, ZEL8::LOG_ERROR, "Bad parameter: Mask = Off"},
    {"KeyInOtherCase", "nomask", "Off", 6, ZEL8::LOG_ERROR, "Bad parameter: nomask = Off"},
    {"ThresholdAsText", "ConsecutiveMaskEventsThreshold", "5", 6, ZEL8::LOG_ERROR,
     "Bad parameter: ConsecutiveMaskEventsThreshold = 5"},
    {"NullKey", nullptr, "Off", 6, ZEL8::LOG_ERROR, "Bad parameter: (null) = Off"},
    {"NullValue", "NoMask", nullptr, 6, ZEL8::LOG_ERROR, "Bad parameter: NoMask = (null)"},
};

class FaceEvasionTextSetting : public EvasionFixture, public ::testing::TestWithParam<TextSettingCase> {};

// Each SetValue call, accepted or refused, writes exactly one entry from SetValue.
TEST_P(FaceEvasionTextSetting, AnswersAndLogs) {
    const TextSettingCase& c = GetParam();
    EXPECT_EQ(Detector().SetValue(c.key, c.value), c.result);
    const auto entries = host.logger.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, c.level);
    EXPECT_EQ(entries[0].text, c.text);
    EXPECT_EQ(entries[0].file, kLogFile);
    EXPECT_EQ(entries[0].function, "SetValue");
}

INSTANTIATE_TEST_SUITE_P(Settings, FaceEvasionTextSetting, ::testing::ValuesIn(kTextSettings),
                         [](const ::testing::TestParamInfo<TextSettingCase>& info) { return info.param.name; });

// Both refused values leave LowerMask at its default, so five violations still begin an event.
TEST_F(FaceEvasionTest, RefusedValueKeepsTheOldOne) {
    EXPECT_EQ(Detector().SetValue("LowerMask", "presence"), ZEL8::EValueOutOfRange);
    EXPECT_EQ(Detector().SetValue("LowerMask", "off"), ZEL8::EValueOutOfRange);
    SendStates(Repeat(kLower, 5));
    ASSERT_EQ(Evasions().size(), 1u) << "LowerMask is still Presence";
}

// Three violations made under the old settings carry over, and lower|full still violates with
// FullMask at Presence. The fifth list, list 4, therefore begins.
TEST_F(FaceEvasionTest, SettingsApplyFromTheNextList) {
    SendStates(Repeat(kLower, 3));
    ASSERT_EQ(Detector().SetValue("LowerMask", "Off"), ZEL8::ENotError);
    ASSERT_EQ(Detector().SetValue("FullMask", "Presence"), ZEL8::ENotError);
    SendStates(Repeat(kLower | kFull, 2), 3);
    ASSERT_EQ(Evasions().size(), 1u) << "the count carries over a settings change";
    ExpectBegin(Evasions()[0], 4);
}

// At warning level, the info line for the accepted value does not appear, and only the refusal is
// logged.
TEST_F(FaceEvasionTest, LoggerLevelHoldsBackInfo) {
    host.logger.SetLevel(ZEL8::LOG_WARNING);
    EXPECT_EQ(Detector().SetValue("NoMask", "Off"), ZEL8::ENotError);
    EXPECT_EQ(Detector().SetValue("NoMask", "Of"), ZEL8::EValueOutOfRange);
    EXPECT_THAT(host.logger.Texts(), ::testing::ElementsAre("Bad parameter: NoMask = Of"));
    EXPECT_EQ(host.logger.BelowLevelCount(), 0u);
}

// Only the integer threshold and the text mask keys are known. Every other kind or key answers
// ENoSuchProperty without logging. Threshold 3 then begins the event at list 2.
TEST_F(FaceEvasionTest, OtherSettingKindsAreUnknown) {
    ZEL8::Analytics::IVisualSyncAdjuster* settings = &Detector();
    TestHost::RectangleList roi{{0, 0, 1, 1}};
    EXPECT_EQ(settings->SetValue("ConsecutiveMaskEventsThreshold", 3), ZEL8::ENotError);
    EXPECT_EQ(settings->SetValue("NoMask", 1), ZEL8::ENoSuchProperty);
    EXPECT_EQ(settings->SetValue(static_cast<const char*>(nullptr), 1), ZEL8::ENoSuchProperty);
    EXPECT_EQ(settings->SetValue("ConsecutiveMaskEventsThreshold", true), ZEL8::ENoSuchProperty);
    EXPECT_EQ(settings->SetValue("ConsecutiveMaskEventsThreshold", 3.0), ZEL8::ENoSuchProperty);
    EXPECT_EQ(settings->SetRectangleArray("EventRegion", &roi), ZEL8::ENoSuchProperty);
    EXPECT_EQ(settings->SetMask("Mask", nullptr), ZEL8::ENoSuchProperty);
    EXPECT_EQ(settings->SetPolylineArray("Line", nullptr), ZEL8::ENoSuchProperty);
    EXPECT_EQ(host.logger.Size(), 0u);
    SendStates(Repeat(kLower, 3));
    EXPECT_EQ(Evasions().size(), 1u) << "threshold 3 applies";
}

// ---- Contracts

TEST_F(FaceEvasionTest, AnswersItsContracts) {
    FaceEvasion::FaceEvasionDetector& d = Detector();
    const void* detector = static_cast<ZEL8::Analytics::IDetector*>(&d);
    const void* receiver = static_cast<ZEL8::Analytics::IMediaReceiver*>(&d);
    const void* settings = static_cast<ZEL8::Analytics::IVisualSyncAdjuster*>(&d);
    // Keys are mangled type names. Each maps to the view expected from both QueryContract and
    // QueryConstContract. Names not listed, an empty name and a null name must all answer null.
    const std::pair<const char*, const void*> table[] = {
        {"N4ZEL89IContractE", detector},
        {"N4ZEL812IDestroyableE", detector},
        {"N4ZEL89Analytics9IDetectorE", detector},
        {"N4ZEL89Analytics14IMediaReceiverE", receiver},
        {"N4ZEL813ISyncAdjusterE", settings},
        {"N4ZEL89Analytics19IVisualSyncAdjusterE", settings},
        {"N4ZEL89Analytics9IDetectorEx", nullptr},
        {"N4ZEL89Analytics17ITargetEnumeratorE", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& [name, view] : table) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(static_cast<ZEL8::IContract*>(static_cast<ZEL8::Analytics::IDetector*>(&d))->QueryContract(name),
                  view);
        EXPECT_EQ(static_cast<const ZEL8::Analytics::IMediaReceiver&>(d).QueryConstContract(name), view);
    }
}

// The group is the two detector names joined by one comma with no blank, the same text each begin
// event carries.
TEST(FaceEvasionGroup, IsTheTwoNamesWithOneComma) {
    EXPECT_EQ(FaceEvasion::FaceEvasionDetector::GetDetectorsGroup(), "FaceEvasionDetector,PrivacyDetector");
}

}  // namespace
