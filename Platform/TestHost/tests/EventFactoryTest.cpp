// The event recorder: values arrive typed and in order, refusals and missing
// events on demand, buffers taken over by the host.
#include <gtest/gtest.h>

#include "TestHost/TestHost.h"

namespace {

using namespace ZEL8::Analytics;
using TestHost::EventKind;
using TestHost::EventState;

// A one-rectangle enumerator as a detector would pass.
class OneRectangle : public ZEL8::IRectangleEnumerator, public ZEL8::IRectangle {
public:
    // A single rectangle behind an enumerator: Current is null before the first MoveNext and is
    // this object afterwards.
    explicit OneRectangle(ZEL8::RectangleF r) : m_r(r) {}
    // Answers no contract name at all, so only its enumerator and rectangle calls are used.
    void* QueryContract(const char*) override { return nullptr; }
    const void* QueryConstContract(const char*) const override { return nullptr; }
    // The first call compares 0 and returns true; every later call sees 1 or more and returns
    // false, while m_at keeps counting up.
    ZEL8::bool_t MoveNext() override { return m_at++ == 0; }
    // Stays on this object once MoveNext has run, even past the end; only Reset brings back null.
    ZEL8::IRectangle* Current() override { return m_at == 0 ? nullptr : this; }
    void Reset() override { m_at = 0; }
    ZEL8::RectangleF GetRectangle() const override { return m_r; }

private:
    ZEL8::RectangleF m_r;
    int m_at = 0;
};

// Sets one value of each kind on a single event and reads them back typed from the committed
// record.
TEST(EventFactory, RecordsTypedValuesInOrderAndCommit) {
    TestHost::Host host;
    IDetectorEvent* event = host.events.CreateEvent(nullptr, "FaceEvent", 1234, ESingleEvent);
    ASSERT_NE(event, nullptr);
    IEventArgsAdjuster* args = event->GetArgsAdjuster();
    ASSERT_NE(args, nullptr);
    OneRectangle region({0.25, 0.5, 0.125, 0.0625});
    EXPECT_EQ(args->SetValue("DetectorsGroup", "FaceDetector,PrivacyDetector"), 0);
    EXPECT_EQ(args->SetValue("ObjectId", ZEL8::int32_t{-7}), 0);
    EXPECT_EQ(args->SetValue("Flag", true), 0);
    EXPECT_EQ(args->SetValue("Quality", 0.5), 0);
    EXPECT_EQ(args->SetRectangleArray("EventRegion", &region), 0);
    // The unnamed SetValue overload stores a value with no name: it is absent from Names() and is
    // read back with Uint64().
    EXPECT_EQ(args->SetValue(ZEL8::uint64_t{99}), 0);
    auto& blob = *host.blobs.CreateBlobFrame(1234, "FaceDescriptor", 8);
    EXPECT_EQ(args->SetMultimediaBuffer("FaceDescriptor", &blob), 0);
    EXPECT_EQ(event->Commit(), 0);

    auto seen = host.events.Committed("FaceEvent");
    ASSERT_EQ(seen.size(), 1u);
    const auto& e = seen[0];
    EXPECT_EQ(e.kind, EventKind::Single);
    EXPECT_EQ(e.time, 1234u);
    // Names keep the order of the setter calls, rectangle arrays and buffers included.
    EXPECT_EQ(e.Names(), (std::vector<std::string>{"DetectorsGroup", "ObjectId", "Flag", "Quality", "EventRegion",
                                                   "FaceDescriptor"}));
    EXPECT_EQ(e.String("DetectorsGroup"), "FaceDetector,PrivacyDetector");
    EXPECT_EQ(e.Int("ObjectId"), -7);
    EXPECT_TRUE(e.Bool("Flag"));
    EXPECT_EQ(e.Double("Quality"), 0.5);
    ASSERT_EQ(e.Rectangles("EventRegion").size(), 1u);
    EXPECT_EQ(e.Rectangles("EventRegion")[0].height, 0.0625);
    EXPECT_EQ(e.Uint64(), 99u);
    EXPECT_EQ(e.BlobValue("FaceDescriptor"), &blob);
    // Reading a value under the wrong type and reading a name that was never set both throw
    // out_of_range.
    EXPECT_THROW(e.Int("DetectorsGroup"), std::out_of_range);
    EXPECT_THROW(e.Int("Missing"), std::out_of_range);
    // The host owns the blob now: the plug-in must not destroy it.
    EXPECT_EQ(blob.DestroyCount(), 0);
    // Problems collects reports of misuse; empty here means the whole sequence above was a valid
    // one.
    EXPECT_TRUE(host.Problems().empty());
}

TEST(EventFactory, RefusesNamedValuesAndRecordsTheAttempt) {
    TestHost::Host host;
    // The setter for "Json" returns the given code; RefuseValue without a code, as for
    // "ObjectImage" below, makes the setter return some non-zero code.
    host.events.RefuseValue("Json", ZEL8::EGeneralError);
    IDetectorEvent* event = host.events.CreateEvent(nullptr, "FaceEvent", 1, ESingleEvent);
    IEventArgsAdjuster* args = event->GetArgsAdjuster();
    EXPECT_EQ(args->SetValue("Json", "{}"), ZEL8::EGeneralError);
    EXPECT_EQ(args->SetValue("FaceId", "x"), 0);
    // A refused buffer is still the host's.
    auto& blob = host.blobs.Create(1, "ObjectImage", {1, 2});
    host.events.RefuseValue("ObjectImage");
    EXPECT_NE(args->SetMultimediaBuffer("ObjectImage", &blob), 0);
    event->Cancel();

    auto all = host.events.ByName("FaceEvent");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].state, EventState::Cancelled);
    // Refused attempts are still recorded: Json, FaceId and ObjectImage make three entries, the
    // first marked not accepted, while Has reports only values that were accepted.
    ASSERT_EQ(all[0].values.size(), 3u);
    EXPECT_FALSE(all[0].values[0].accepted);
    EXPECT_FALSE(all[0].Has("Json"));
    EXPECT_TRUE(all[0].Has("FaceId"));
    // A cancelled event still appears in ByName but never in Committed.
    EXPECT_TRUE(host.events.Committed().empty());
}

TEST(EventFactory, NoEventNoAdjusterAndLateCalls) {
    TestHost::Host host;
    // NoEventForNext(1) nulls the next creation whatever its name, and NoEventFor blocks by name;
    // both nulls count as refusals, and once the count is used up the third FaceEvent creation
    // succeeds.
    host.events.NoEventForNext(1);
    host.events.NoEventFor("faceAppeared");
    EXPECT_EQ(host.events.CreateEvent(nullptr, "FaceEvent", 1, ESingleEvent), nullptr);
    EXPECT_EQ(host.events.CreateEvent(nullptr, "faceAppeared", 1, ESingleEvent), nullptr);
    EXPECT_EQ(host.events.Refusals(), 2u);
    IDetectorEvent* event = host.events.CreateEvent(nullptr, "FaceEvent", 1, ESingleEvent);
    ASSERT_NE(event, nullptr);

    // With no adjuster for this name the event still commits, with no values.
    host.events.NoArgsAdjusterFor("TargetList");
    IDetectorEvent* list = host.events.CreateTargetListEvent(nullptr, "TargetList", 5);
    EXPECT_EQ(list->GetArgsAdjuster(), nullptr);
    EXPECT_EQ(list->Commit(), 0);

    EXPECT_EQ(event->Commit(), 0);
    // A second Commit returns non-zero and adds the single problem text checked below.
    EXPECT_NE(event->Commit(), 0);
    // Order is by commit, not by creation: FaceEvent was created first, but TargetList was
    // committed before it.
    EXPECT_EQ(host.events.CommittedNames(), (std::vector<std::string>{"TargetList", "FaceEvent"}));
    EXPECT_EQ(host.events.Committed("TargetList")[0].kind, EventKind::TargetList);
    ASSERT_EQ(host.Problems().size(), 1u);
    EXPECT_EQ(host.Problems()[0], "event 'FaceEvent': Commit after committed");
}

TEST(EventFactory, HostDestroysTakenBuffersOnce) {
    // Copied out of the list so the count can still be read after the host and the list are gone.
    TestHost::DestroyCounter listCounter;
    {
        TestHost::Host host;
        auto* list = host.targets.CreateTargetEnumerator(10);
        listCounter = static_cast<TestHost::TargetList*>(list)->Counter();
        IDetectorEvent* event = host.events.CreateTargetListEvent(nullptr, "TargetList", 10);
        // Attaching the list to an event that then commits hands its ownership to the host.
        event->GetArgsAdjuster()->SetMultimediaBuffer("TargetList", list);
        event->Commit();
        EXPECT_EQ(host.events.Committed()[0].TargetListValue(), list);
        // Still zero while the host lives; leaving the scope ends the host, which destroys the
        // list exactly once.
        EXPECT_EQ(listCounter.Count(), 0);
    }
    EXPECT_EQ(listCounter.Count(), 1);
}

// The factory answers the sink contract with the sink it holds, the host's statistics by default,
// and null after SetSink(nullptr).
TEST(EventFactory, AnswersTheSinkItHas) {
    TestHost::Host host;
    EXPECT_EQ(host.events.QueryContract(ZEL8::Statistics::ISink::ContractName),
              static_cast<ZEL8::Statistics::ISink*>(&host.statistics));
    EXPECT_NE(host.events.QueryContract(IDetectorEventFactory::ContractName), nullptr);
    host.events.SetSink(nullptr);
    EXPECT_EQ(host.events.QueryContract(ZEL8::Statistics::ISink::ContractName), nullptr);
    EXPECT_EQ(host.events.QueryContract(nullptr), nullptr);
}

}  // namespace

namespace {

// The blob lives on the test's stack, is attached and committed, and has left scope before the
// factory ends.
TEST(EventFactory, LeavesBuffersThatAreAlreadyGone) {
    TestHost::EventFactory events;
    TestHost::DestroyCounter counter;
    {
        TestHost::Blob local(1, "ObjectImage", {1, 2});
        counter = local.Counter();
        auto* event = events.CreateEvent(nullptr, "ObjectImageEvent", 1, ZEL8::Analytics::ESingleEvent);
        event->GetArgsAdjuster()->SetMultimediaBuffer("ObjectImage", &local);
        event->Commit();
    }
    // The factory's end must not touch the blob that left scope.
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace

namespace {

// The listener runs on Commit only, with the full record, so the cancelled faceAppeared event
// never reaches it.
TEST(EventFactory, ListenerSeesEachCommitWithItsValues) {
    TestHost::EventFactory events;
    std::vector<std::string> seen;
    events.SetCommitListener([&](const TestHost::EventRecord& e) { seen.push_back(e.name + ":" + e.String("FaceId")); });
    auto* cancelled = events.CreateEvent(nullptr, "faceAppeared", 1, ZEL8::Analytics::ESingleEvent);
    cancelled->Cancel();
    auto* event = events.CreateEvent(nullptr, "FaceEvent", 2, ZEL8::Analytics::ESingleEvent);
    event->GetArgsAdjuster()->SetValue("FaceId", "f1");
    event->Commit();
    EXPECT_EQ(seen, (std::vector<std::string>{"FaceEvent:f1"}));
}

}  // namespace

namespace {

// kept and attached are taken by committed events and released is destroyed by the plug-in, so the
// ObjectImage blob is the single leak, reported as its name and timestamp.
TEST(Host, LeaksAreBuffersNeitherDestroyedNorTaken) {
    TestHost::Host host;
    auto* kept = host.targets.CreateTargetEnumerator(1);
    auto* released = host.targets.CreateTargetEnumerator(2);
    auto* lost = host.blobs.CreateBlobFrame(3, "ObjectImage", 4);
    auto* attached = host.blobs.CreateBlobFrame(4, "FaceDescriptor", 4);
    released->Destroy();
    auto* event = host.events.CreateEvent(nullptr, "FaceEvent", 4, ZEL8::Analytics::ESingleEvent);
    event->GetArgsAdjuster()->SetMultimediaBuffer("FaceDescriptor", attached);
    event->Commit();
    auto* list = host.events.CreateTargetListEvent(nullptr, "TargetList", 1);
    list->GetArgsAdjuster()->SetMultimediaBuffer("TargetList", kept);
    list->Commit();
    (void)lost;
    EXPECT_EQ(host.Leaks(), (std::vector<std::string>{"Blob 'ObjectImage'@3"}));
}

}  // namespace
