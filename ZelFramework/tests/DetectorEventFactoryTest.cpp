// CDetectorEventFactory against the test host: group validation, target
// lists and their ownership, lengthy events followed by name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "EventRaising/DetectorEventFactory.h"
#include "Fixtures.h"
#include "TestHost/Targets.h"

namespace {

using namespace ZEL8;
using Framework::CDetectorEvent;
using Framework::CDetectorEventFactory;
using FrameworkTests::Detector;
using TestHost::EventKind;

// One table row. The name is used as the test-name suffix and by PrintTo, and valid is the
// expected answer of both IsDetectorsGroupValid and the factory constructor.
struct GroupCase {
    const char* name;
    const char* group;
    bool valid;
};
// Without this overload gtest would print the row as raw bytes in failure messages; printing the
// name ties a failure to its table row.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class DetectorGroups : public ::testing::TestWithParam<GroupCase> {};

// Checks that the free validator and the constructor agree. A valid group constructs without
// throwing, even with a null logger. An invalid one must throw std::logic_error carrying exactly
// "Incorrect detector group". Any other exception type escapes the catch and fails the test.
TEST_P(DetectorGroups, ValidateAsWholeCaseSensitiveNames) {
    const GroupCase& c = GetParam();
    EXPECT_EQ(Framework::IsDetectorsGroupValid(c.group), c.valid);
    Detector detector;
    TestHost::EventFactory host;
    if (c.valid) {
        EXPECT_NO_THROW(CDetectorEventFactory(&detector, &host, nullptr, c.group));
    } else {
        try {
            CDetectorEventFactory factory(&detector, &host, nullptr, c.group);
            // Reached only when the constructor returned normally for a group the table marks
            // invalid.
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Incorrect detector group");
        }
    }
}

// Accepted rows are comma-separated names with no blanks, including a repeated name. Rejected rows
// show that validation is whole-string and case-sensitive: a blank after a comma, lower case, an
// empty item from a leading, trailing or doubled comma, the empty string, one unrecognised name
// among known ones, and a semicolon separator each fail.
const GroupCase kGroups[] = {
    {"FaceDetectorGroup", "FaceDetector,PrivacyDetector", true},
    {"EvasionDetectorGroup", "FaceEvasionDetector,PrivacyDetector", true},
    {"SingleName", "StoppedObjectDetector", true},
    {"FirstAndLastKnown", "MotionDetector,StoppedObjectDetector", true},
    {"Repeated", "Mask,Mask", true},
    {"BlankAfterComma", "FaceDetector, PrivacyDetector", false},
    {"OtherCase", "facedetector", false},
    {"TrailingComma", "FaceDetector,", false},
    {"LeadingComma", ",FaceDetector", false},
    {"DoubledComma", "FaceDetector,,PrivacyDetector", false},
    {"Empty", "", false},
    {"Unknown", "FaceDetector,BodyDetector", false},
    {"Semicolon", "FaceDetector;PrivacyDetector", false},
};
// The name generator turns each row into
// Table/DetectorGroups.ValidateAsWholeCaseSensitiveNames/<name>, so row names must stay unique and
// use only characters gtest allows in test names.
INSTANTIATE_TEST_SUITE_P(Table, DetectorGroups, ::testing::ValuesIn(kGroups),
                         [](const auto& info) { return std::string(info.param.name); });

// Members are built in declaration order and destroyed in reverse. The factory is built last and
// destroyed first, so the detector, logger and host it points to are still alive whenever it runs.
class FactoryTest : public ::testing::Test {
protected:
    // Lists outlive the host event factory, which releases the ones it took.
    TestHost::TargetEnumeratorFactory lists;
    Detector detector;
    TestHost::Logger logger;
    TestHost::EventFactory host;
    // The factory gets kFaceGroup, and the tests expect exactly that string back as the
    // DetectorsGroup value of each host event.
    CDetectorEventFactory factory{&detector, &host, &logger, FrameworkTests::kFaceGroup};
};

// Both the plain and the target-list raisers must set the source detector and the DetectorsGroup
// string on the host event. The plain one must also pass the name, time and ESingleEvent type
// through unchanged.
TEST_F(FactoryTest, SingleAndTargetListEventsCarryTheGroup) {
    EXPECT_TRUE(factory.RaiseEvent("faceAppeared", 10).Commit());
    EXPECT_TRUE(factory.RaiseTargetListEvent("TargetList", 11).Commit());
    const auto all = host.All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, EventKind::Single);
    EXPECT_EQ(all[0].type, Analytics::ESingleEvent);
    EXPECT_EQ(all[0].name, "faceAppeared");
    EXPECT_EQ(all[0].time, 10u);
    EXPECT_EQ(all[1].kind, EventKind::TargetList);
    for (const auto& record : all) {
        EXPECT_EQ(record.source, &detector);
        EXPECT_EQ(record.String("DetectorsGroup"), "FaceDetector,PrivacyDetector");
    }
}

// NoEventForNext(1) makes the host return no event for the next request. The factory then hands
// back an empty CDetectorEvent, whose Commit reports false, and the host records nothing.
TEST_F(FactoryTest, NoHostEventGivesEmptyEvent) {
    host.NoEventForNext(1);
    CDetectorEvent event = factory.RaiseEvent("FaceEvent", 1);
    EXPECT_FALSE(event.IsValid());
    EXPECT_FALSE(event.Commit());
    EXPECT_EQ(host.Size(), 0u);
}

// ObjectId is the enumerator id with bit 31 cleared. 0x80000005 gives 5 and 7 stays 7. 0xFFFFFFFF
// gives 0x7FFFFFFF, and 0x7FFFFFFF is unchanged. The event time comes from the list's own
// timestamp, 1234, not from a caller argument.
TEST_F(FactoryTest, TargetListStampsObjectIdsWithBit31Cleared) {
    auto& list = lists.Create(1234);
    list.Add(0x80000005u);
    list.Add(7u);
    list.Add(0xFFFFFFFFu);
    list.Add(0x7FFFFFFFu);
    Analytics::ITargetEnumerator* pointer = &list;
    EXPECT_TRUE(factory.RaiseTargetList(&pointer));
    // A null pointer after the call shows the framework took the caller's handle. The caller must
    // not release the list itself.
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(list.At(0).Int("ObjectId"), 5);
    EXPECT_EQ(list.At(1).Int("ObjectId"), 7);
    EXPECT_EQ(list.At(2).Int("ObjectId"), 0x7FFFFFFF);
    EXPECT_EQ(list.At(3).Int("ObjectId"), 0x7FFFFFFF);

    const auto committed = host.Committed("TargetList");
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(committed[0].kind, EventKind::TargetList);
    EXPECT_EQ(committed[0].time, 1234u);
    EXPECT_EQ(committed[0].TargetListValue("TargetList"), &list);
    EXPECT_EQ(list.DestroyCount(), 0);  // now the host's
}

// A list whose targets the test picks, some of them not writable.
class ReadOnlyTarget : public Analytics::ITarget {
public:
    // Every property getter answers ENoSuchProperty and only GetId has a value. The contract table
    // offers nothing beyond IContract, IPropertiesGetter and ITarget, so the factory finds no way
    // to write ObjectId into this target.
    explicit ReadOnlyTarget(uint32_t id) : m_id(id) {}
    ZEL8_CONTRACT_TABLE(ReadOnlyTarget)
    result_t GetValue(const char*, char*, uint32_t*) const override { return ENoSuchProperty; }
    result_t GetValue(const char*, int32_t*) const override { return ENoSuchProperty; }
    result_t GetValue(const char*, bool_t*) const override { return ENoSuchProperty; }
    result_t GetValue(const char*, double_t*) const override { return ENoSuchProperty; }
    uint32_t GetId() const override { return m_id; }
    result_t GetStatus(int32_t*) const override { return ENoSuchProperty; }
    result_t GetGeometry(RectangleF*) const override { return ENoSuchProperty; }

private:
    uint32_t m_id;
};
// The absence of any adjuster or setter contract in this table is what makes the target unwritable
// for the stamping loop.
const ContractEntry<ReadOnlyTarget> kReadOnlyContracts[] = {
    Contract<ReadOnlyTarget, IContract>(),
    Contract<ReadOnlyTarget, IPropertiesGetter>(),
    Contract<ReadOnlyTarget, Analytics::ITarget>(),
};
const ContractTable<ReadOnlyTarget> ReadOnlyTarget::Contracts{kReadOnlyContracts};

// A target enumerator over a vector the test fills, which may include null. It reports timestamp
// 99 and the name TargetList. Destroy only counts calls, so the test can see a release without
// freeing an object on the stack.
class PickedList : public Analytics::ITargetEnumerator {
public:
    explicit PickedList(std::vector<Analytics::ITarget*> targets) : m_targets(std::move(targets)) {}
    ZEL8_CONTRACT_TABLE(PickedList)
    timestamp_t GetTimeStamp() const override { return 99; }
    const char* GetName() const override { return "TargetList"; }
    MFF::BufferTypes GetBufferType() const override { return MFF::VideoAnalytics; }
    void Destroy() override { ++destroyed; }
    // m_cursor counts targets already passed. MoveNext fails once it equals the size; otherwise it
    // steps forward so that Current returns m_targets[m_cursor - 1].
    bool_t MoveNext() override {
        if (m_cursor == m_targets.size()) return false;
        ++m_cursor;
        return true;
    }
    // Before the first successful MoveNext the cursor is 0 and Current yields null.
    Analytics::ITarget* Current() override { return m_cursor == 0 ? nullptr : m_targets[m_cursor - 1]; }
    void Reset() override { m_cursor = 0; }
    // Adding targets is never offered, which keeps the list as the test built it.
    Analytics::ITargetAdjuster* AddTarget(uint32_t) override { return nullptr; }

    int destroyed = 0;

private:
    std::vector<Analytics::ITarget*> m_targets;
    // The three-target lists below would report no targets at all from a cursor of 3 until Reset
    // sets it to 0. A stamped first target therefore proves Reset was called.
    std::size_t m_cursor = 3;  // the factory must Reset first
};
const ContractEntry<PickedList> kPickedContracts[] = {
    Contract<PickedList, IContract>(),
    Contract<PickedList, MFF::IMultimediaBuffer>(),
    Contract<PickedList, Analytics::ITargetEnumerator>(),
};
const ContractTable<PickedList> PickedList::Contracts{kPickedContracts};

// Runs twice, with the middle target first read-only and then null. Stamping goes in list order
// and stops at that target, so 0x80000001 becomes 1 and the third target gets no ObjectId. The
// list is still committed, with time 99 taken from GetTimeStamp. The inner host and factory use
// the group "Tracker", which must pass validation since the constructor would otherwise throw.
TEST_F(FactoryTest, StampingStopsAtUnwritableOrNullTargetButListIsSent) {
    ReadOnlyTarget readOnly(2u);
    for (Analytics::ITarget* stopper : {static_cast<Analytics::ITarget*>(&readOnly), static_cast<Analytics::ITarget*>(nullptr)}) {
        TestHost::Target one(0x80000001u), three(3u);
        PickedList list({&one, stopper, &three});
        Analytics::ITargetEnumerator* pointer = &list;
        {
            TestHost::EventFactory ownHost;
            CDetectorEventFactory own(&detector, &ownHost, nullptr, "Tracker");
            EXPECT_TRUE(own.RaiseTargetList(&pointer));
            EXPECT_EQ(ownHost.Committed("TargetList").size(), 1u);
            EXPECT_EQ(ownHost.Committed("TargetList")[0].time, 99u);
            EXPECT_EQ(ownHost.Committed("TargetList")[0].Buffer("TargetList"), &list);
            EXPECT_EQ(list.destroyed, 0);  // now the host's
        }
        // These checks run after the inner host is gone. The targets are still alive because they
        // belong to the loop body.
        EXPECT_EQ(one.Int("ObjectId"), 1);
        EXPECT_FALSE(three.Has("ObjectId"));
    }
}

// Every path through RaiseTargetList leaves the list released exactly once:
// by the host when it took it, by the framework otherwise.
struct OwnershipCase {
    // arrange sets up a host failure before the factory is built. committed is the expected
    // RaiseTargetList result, and hostTookIt says whether the host, rather than the framework,
    // holds the list until the host is destroyed.
    const char* name;
    std::function<void(TestHost::EventFactory&)> arrange;
    bool committed;
    bool hostTookIt;
};
void PrintTo(const OwnershipCase& c, std::ostream* os) { *os << c.name; }

class TargetListOwnership : public ::testing::TestWithParam<OwnershipCase> {};

// The list and the host share one ProblemLog. Inside the scope the destroy count is 0 when the
// host kept the list and 1 when the framework released it. After the host is gone the count must
// be exactly 1 in every row, with no problem recorded.
TEST_P(TargetListOwnership, ListIsDestroyedExactlyOnce) {
    const OwnershipCase& c = GetParam();
    auto problems = std::make_shared<TestHost::ProblemLog>();
    TestHost::TargetList list(5, TestHost::Ownership::Maker, problems);
    list.Add(1);
    Detector detector;
    {
        TestHost::EventFactory host(nullptr, problems);
        c.arrange(host);
        CDetectorEventFactory factory(&detector, &host, nullptr, "FaceDetector");
        Analytics::ITargetEnumerator* pointer = &list;
        EXPECT_EQ(factory.RaiseTargetList(&pointer), c.committed);
        // The caller's pointer is nulled on failure too, so in no case does the caller keep a
        // handle to release.
        EXPECT_EQ(pointer, nullptr);
        EXPECT_EQ(list.DestroyCount(), c.hostTookIt ? 0 : 1);
    }
    EXPECT_EQ(list.DestroyCount(), 1);
    EXPECT_TRUE(problems->Empty()) << problems->All().front();
}

// Committed: the host keeps the list. NoHostEvent and GroupRefused: nothing is committed and the
// framework releases the list. NoArgsAdjuster: the commit succeeds, but the list could not be
// attached and the framework releases it. ListRefused: the commit fails, yet the host already
// holds the list.
const OwnershipCase kOwnership[] = {
    {"Committed", [](TestHost::EventFactory&) {}, true, true},
    {"NoHostEvent", [](TestHost::EventFactory& h) { h.NoEventForNext(1); }, false, false},
    {"GroupRefused", [](TestHost::EventFactory& h) { h.RefuseValue("DetectorsGroup"); }, false, false},
    {"NoArgsAdjuster", [](TestHost::EventFactory& h) { h.NoArgsAdjuster(); }, true, false},
    {"ListRefused", [](TestHost::EventFactory& h) { h.RefuseValue("TargetList"); }, false, true},
};
INSTANTIATE_TEST_SUITE_P(Table, TargetListOwnership, ::testing::ValuesIn(kOwnership),
                         [](const auto& info) { return std::string(info.param.name); });

// A human-bone list is passed as a plain multimedia buffer and attached under
// "HumanBoneTargetList" with time 77 from the list. Its targets are not stamped, so 0x80000002
// never turns into ObjectId 2.
TEST_F(FactoryTest, HumanBoneListIsAttachedUnderItsOwnName) {
    auto& list = lists.Create(77);
    list.Add(0x80000002u);
    MFF::IMultimediaBuffer* pointer = &list;
    EXPECT_TRUE(factory.RaiseHumanBoneTargetList(&pointer));
    EXPECT_EQ(pointer, nullptr);
    const auto committed = host.Committed("HumanBoneTargetList");
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(committed[0].time, 77u);
    EXPECT_EQ(committed[0].Buffer("HumanBoneTargetList"), &list);
    EXPECT_FALSE(list.At(0).Has("ObjectId"));  // not stamped
}

// ---- Lengthy events followed by name

TEST_F(FactoryTest, ByNameBeginAndEndShareOneUuid) {
    // A begin and an end raised by name share one 36-character EventUuid and log nothing.
    // Committing the end removes the name's entry, so the third call starts a fresh event with a
    // different UUID.
    CDetectorEvent begin = factory.RaiseLengthyEvent("EvasionDetected", true, 100);
    ASSERT_TRUE(begin.IsValid());
    EXPECT_TRUE(begin.Commit());
    CDetectorEvent end = factory.RaiseLengthyEvent("EvasionDetected", false, 200);
    EXPECT_TRUE(end.Commit());

    const auto all = host.All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, EventKind::Begin);
    EXPECT_EQ(all[0].type, Analytics::EBeginEvent);
    EXPECT_EQ(all[1].kind, EventKind::End);
    EXPECT_EQ(all[1].type, Analytics::EEndEvent);
    EXPECT_EQ(all[0].String("EventUuid").size(), 36u);
    EXPECT_EQ(all[0].String("EventUuid"), all[1].String("EventUuid"));
    EXPECT_EQ(logger.Size(), 0u);

    // The entry is gone: a new begin gets a new UUID.
    EXPECT_TRUE(factory.RaiseLengthyEvent("EvasionDetected", true, 300).Commit());
    EXPECT_NE(host.All()[2].String("EventUuid"), all[0].String("EventUuid"));
}

// An end with no active begin and a second begin while one is active both give empty events, and
// only the one real begin reaches the host. Each refusal logs a LOG_WARNING through the
// file/function overload (plain is false) from RaiseLengthyEvent in ZelFramework/src/EventRaising.
TEST_F(FactoryTest, ByNameBeginTwiceAndEndWithoutBeginAreRefused) {
    CDetectorEvent stray = factory.RaiseLengthyEvent("A", false, 1);
    EXPECT_FALSE(stray.IsValid());
    EXPECT_TRUE(factory.RaiseLengthyEvent("A", true, 2).Commit());
    CDetectorEvent again = factory.RaiseLengthyEvent("A", true, 3);
    EXPECT_FALSE(again.IsValid());
    EXPECT_FALSE(again.Commit());
    EXPECT_EQ(host.Size(), 1u);

    const auto entries = logger.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "CDetectorEventFactory: there is no active event");
    EXPECT_EQ(entries[1].text, "CDetectorEventFactory: there is already active event");
    for (const auto& entry : entries) {
        EXPECT_FALSE(entry.plain);
        EXPECT_EQ(entry.level, LOG_WARNING);
        EXPECT_EQ(entry.file, "ZelFramework/src/EventRaising");
        EXPECT_EQ(entry.function, "RaiseLengthyEvent");
    }
}

// A begin dropped without Commit, and a begin whose Commit fails because EventRegion was refused,
// both remove the entry. That is why the third begin is accepted with no "already active" warning
// and is the only committed record.
TEST_F(FactoryTest, ByNameBeginNotTakenRemovesTheEntry) {
    { CDetectorEvent dropped = factory.RaiseLengthyEvent("A", true, 1); }
    host.RefuseValue("EventRegion");
    CDetectorEvent refused = factory.RaiseLengthyEvent("A", true, 2);
    refused.SetValue("EventRegion", 1);
    EXPECT_FALSE(refused.Commit());
    host.RefuseValue("EventRegion", 0);
    EXPECT_TRUE(factory.RaiseLengthyEvent("A", true, 3).Commit());
    EXPECT_EQ(host.Committed().size(), 1u);
    EXPECT_FALSE(logger.Contains("there is already active event"));
}

// Dropping an uncommitted end leaves the begin active, so a new begin is refused. A later end then
// commits under the begin's UUID; Committed("A") holds both the begin and this end.
TEST_F(FactoryTest, ByNameEndCancelledKeepsTheEventActive) {
    EXPECT_TRUE(factory.RaiseLengthyEvent("A", true, 1).Commit());
    { CDetectorEvent dropped = factory.RaiseLengthyEvent("A", false, 2); }
    EXPECT_FALSE(factory.RaiseLengthyEvent("A", true, 3).IsValid());  // still active
    EXPECT_TRUE(factory.RaiseLengthyEvent("A", false, 4).Commit());
    const auto ends = host.Committed("A");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].String("EventUuid"), ends[1].String("EventUuid"));
}

// When the host gives no event for the begin, the name is still registered as active with a UUID.
// The second begin is refused, and the later end gets a real event carrying a 36-character UUID.
TEST_F(FactoryTest, ByNameBeginWithoutHostEventStaysActive) {
    host.NoEventForNext(1);
    EXPECT_FALSE(factory.RaiseLengthyEvent("A", true, 1).IsValid());
    EXPECT_FALSE(factory.RaiseLengthyEvent("A", true, 2).IsValid());
    EXPECT_TRUE(logger.Contains("CDetectorEventFactory: there is already active event"));
    CDetectorEvent end = factory.RaiseLengthyEvent("A", false, 3);
    ASSERT_TRUE(end.IsValid());
    EXPECT_TRUE(end.Commit());
    EXPECT_EQ(host.Committed("A")[0].String("EventUuid").size(), 36u);
}

// Two ends are taken while the event is active. The first commit removes the entry, so the second
// commit's callback, a lambda reported as operator(), finds none and logs once. The host still
// accepts both commits.
TEST_F(FactoryTest, ByNameCallbacksLogOutOfOrderCommits) {
    EXPECT_TRUE(factory.RaiseLengthyEvent("A", true, 1).Commit());
    CDetectorEvent first = factory.RaiseLengthyEvent("A", false, 2);
    CDetectorEvent second = factory.RaiseLengthyEvent("A", false, 3);
    EXPECT_TRUE(first.Commit());
    EXPECT_TRUE(second.Commit());
    const auto found = logger.Find("CDetectorEventFactory: there is no active event after end commit");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].function, "operator()");
    EXPECT_EQ(found[0].file, "ZelFramework/src/EventRaising");
}

// Each raiser gets its own UUID even for the same name, so two begins both commit without the
// by-name "already active" refusal. Both also carry the factory's group.
TEST_F(FactoryTest, RaisersGetFreshUuidsAndTheGroup) {
    auto a = factory.CreateLengthyEventRaiser("EvasionDetected");
    auto b = factory.CreateLengthyEventRaiser("EvasionDetected");
    EXPECT_EQ(a.GetEventName(), "EvasionDetected");
    EXPECT_TRUE(a.RaiseBegin(1).Commit());
    EXPECT_TRUE(b.RaiseBegin(2).Commit());
    const auto all = host.All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].String("EventUuid"), all[1].String("EventUuid"));
    EXPECT_EQ(all[1].String("DetectorsGroup"), "FaceDetector,PrivacyDetector");
}

}  // namespace
