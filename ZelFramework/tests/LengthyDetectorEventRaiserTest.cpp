// CLengthyDetectorEventRaiser: the begin/end cycle as the host sees it,
// cancelled raises, destruction and moves, abort paths, the waiting
// exchange against a commit on another thread, and another thread that acts
// the moment a failed raise gives the raiser back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "EventRaising/DetectorEventFactory.h"
#include "EventRaising/LengthyDetectorEventRaiser.h"
#include "Fixtures.h"
#include "TestHost/Watchdog.h"

namespace {

using namespace ZEL8;
using Framework::CDetectorEvent;
using Framework::CDetectorEventFactory;
using Raiser = Framework::CLengthyDetectorEventRaiser;
using FrameworkTests::Detector;
using TestHost::EventKind;

// Wall-clock milliseconds since the epoch, used to bound the time that a destructor stamps on the
// end it raises itself.
timestamp_t NowMs() {
    using namespace std::chrono;
    return static_cast<timestamp_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

class RaiserTest : public ::testing::Test {
protected:
    // Builds the raiser directly with a fixed UUID, so tests can compare the stamped EventUuid
    // against a known string.
    Raiser Make(const char* uuid = "0f8fad5b-d9cb-469f-a165-70867728950e") {
        return Raiser(&factory, "EvasionDetected", uuid, factory.GetDetectorsGroup());
    }

    Detector detector;
    TestHost::Logger logger;
    TestHost::EventFactory host;
    // The factory is declared last, so the detector, host and logger it points to are built before
    // it.
    CDetectorEventFactory factory{&detector, &host, &logger, FrameworkTests::kEvasionGroup};
};

TEST_F(RaiserTest, FullCycleSharesOneUuidAndGroup) {
    {
        // A raiser from the factory carries a UUID of its own. The test checks only its
        // 36-character length and that begin and end share it.
        Raiser raiser = factory.CreateLengthyEventRaiser("EvasionDetected");
        EXPECT_EQ(raiser.GetState(), Raiser::Idle);
        CDetectorEvent begin = raiser.RaiseBegin(1000);
        EXPECT_EQ(raiser.GetState(), Raiser::RaisingBegin);
        begin.SetValue("EventRegion", 1);
        EXPECT_TRUE(begin.Commit());
        EXPECT_EQ(raiser.GetState(), Raiser::Begun);
        CDetectorEvent end = raiser.RaiseEnd(2000);
        EXPECT_EQ(raiser.GetState(), Raiser::RaisingEnd);
        EXPECT_TRUE(end.Commit());
        EXPECT_EQ(raiser.GetState(), Raiser::Ended);
    }
    const auto all = host.All();
    // Only the two committed events are recorded. Because the raiser is Ended, its destructor adds
    // nothing.
    ASSERT_EQ(all.size(), 2u);  // the destructor of an ended raiser raises nothing
    EXPECT_EQ(all[0].kind, EventKind::Begin);
    EXPECT_EQ(all[0].time, 1000u);
    EXPECT_EQ(all[1].kind, EventKind::End);
    EXPECT_EQ(all[1].time, 2000u);
    for (const auto& record : all) {
        EXPECT_TRUE(record.Committed());
        EXPECT_EQ(record.name, "EvasionDetected");
        EXPECT_EQ(record.source, &detector);
        // Every event is stamped with the group the factory was built with.
        EXPECT_EQ(record.String("DetectorsGroup"), "FaceEvasionDetector,PrivacyDetector");
        EXPECT_EQ(record.String("EventUuid").size(), 36u);
    }
    EXPECT_EQ(all[0].String("EventUuid"), all[1].String("EventUuid"));
    EXPECT_EQ(logger.Size(), 0u);
}

TEST_F(RaiserTest, DroppedBeginReturnsToIdleAndBeginsAgain) {
    Raiser raiser = Make();
    { CDetectorEvent dropped = raiser.RaiseBegin(1); }
    EXPECT_EQ(raiser.GetState(), Raiser::Idle);
    EXPECT_TRUE(raiser.RaiseBegin(2).Commit());
    EXPECT_EQ(raiser.GetState(), Raiser::Begun);
}

TEST_F(RaiserTest, RefusedValueCancelsTheBegin) {
    // A refused user value makes only Commit fail. The raise itself succeeds, and the failed
    // commit returns the raiser to Idle.
    host.RefuseValue("EventRegion");
    Raiser raiser = Make();
    CDetectorEvent begin = raiser.RaiseBegin(1);
    begin.SetValue("EventRegion", 1);
    EXPECT_FALSE(begin.Commit());
    EXPECT_EQ(raiser.GetState(), Raiser::Idle);
}

TEST_F(RaiserTest, CancelledEndReturnsToBegunAndDestructorEndsAtNow) {
    {
        Raiser raiser = Make();
        EXPECT_TRUE(raiser.RaiseBegin(1).Commit());
        // Cancelling an end puts the raiser back in Begun, so the event is still open.
        raiser.RaiseEnd(2).Cancel();
        EXPECT_EQ(raiser.GetState(), Raiser::Begun);
        // Clearing the host leaves only what the destructor raises in the record.
        host.Clear();
    }
    const timestamp_t after = NowMs();
    const auto all = host.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, EventKind::End);
    EXPECT_TRUE(all[0].Committed());
    EXPECT_LE(all[0].time, after);
    // The destructor stamps its end with the current time, so the stamp must fall within five
    // seconds before the time read afterwards.
    EXPECT_GE(all[0].time + 5000, after);
    EXPECT_EQ(all[0].String("EventUuid"), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(all[0].String("DetectorsGroup"), "FaceEvasionDetector,PrivacyDetector");
}

TEST_F(RaiserTest, MissingHostEventCancelsTheRaiseAtOnce) {
    Raiser raiser = Make();
    // The host returns no event for the next creation. The raise then gives back an invalid event
    // and stays in Idle, and committing that event fails.
    host.NoEventForNext(1);
    CDetectorEvent noBegin = raiser.RaiseBegin(1);
    EXPECT_FALSE(noBegin.IsValid());
    EXPECT_EQ(raiser.GetState(), Raiser::Idle);
    EXPECT_FALSE(noBegin.Commit());
    EXPECT_EQ(raiser.GetState(), Raiser::Idle);

    EXPECT_TRUE(raiser.RaiseBegin(2).Commit());
    host.NoEventForNext(1);
    CDetectorEvent noEnd = raiser.RaiseEnd(3);
    EXPECT_FALSE(noEnd.IsValid());
    // A failed end leaves the raiser in Begun, so the end can be raised again.
    EXPECT_EQ(raiser.GetState(), Raiser::Begun);

    // A move and a destruction go through without waiting.
    Raiser moved(std::move(raiser));
    EXPECT_EQ(moved.GetState(), Raiser::Begun);
    EXPECT_TRUE(moved.RaiseEnd(4).Commit());
    EXPECT_EQ(moved.GetState(), Raiser::Ended);
    // Both missing host events count as refusals.
    EXPECT_EQ(host.Refusals(), 2u);
}

// The destructor's end gets no host event. Nothing is recorded beyond the begin, and nothing
// throws.
TEST_F(RaiserTest, MissingHostEventInDestructorIsHarmless) {
    {
        Raiser raiser = Make();
        EXPECT_TRUE(raiser.RaiseBegin(1).Commit());
        host.NoEventForNext(1);
    }
    // Only the begin is recorded, because the destructor's end never got a host event.
    EXPECT_EQ(host.Size(), 1u);
    EXPECT_EQ(host.Refusals(), 1u);
}

TEST_F(RaiserTest, IdleEndedAndMovedFromRaisersRaiseNothingOnDestruction) {
    { Raiser idle = Make(); }
    {
        Raiser ended = Make();
        EXPECT_TRUE(ended.RaiseBegin(1).Commit());
        EXPECT_TRUE(ended.RaiseEnd(2).Commit());
    }
    EXPECT_EQ(host.Size(), 2u);
    {
        Raiser source = Make();
        EXPECT_TRUE(source.RaiseBegin(3).Commit());
        Raiser target(std::move(source));
        // A move leaves the source in MovedFrom, so only the target owes the end.
        EXPECT_EQ(source.GetState(), Raiser::MovedFrom);
        EXPECT_EQ(target.GetState(), Raiser::Begun);
        EXPECT_EQ(target.GetEventName(), "EvasionDetected");
        host.Clear();
    }
    // Only the moved-to raiser ends the event.
    ASSERT_EQ(host.Size(), 1u);
    EXPECT_EQ(host.All()[0].kind, EventKind::End);
    EXPECT_EQ(host.All()[0].String("EventUuid"), "0f8fad5b-d9cb-469f-a165-70867728950e");
}

TEST_F(RaiserTest, EmptyUuidStampsNoEventUuid) {
    // With an empty UUID, no EventUuid value is set, but the group value still is.
    Raiser raiser = Make("");
    EXPECT_TRUE(raiser.RaiseBegin(1).Commit());
    EXPECT_TRUE(raiser.RaiseEnd(2).Commit());
    for (const auto& record : host.All()) {
        EXPECT_FALSE(record.Has("EventUuid"));
        EXPECT_TRUE(record.Has("DetectorsGroup"));
    }
}

TEST_F(RaiserTest, RefusedUuidFailsTheBegin) {
    // Unlike a refused user value, a refused UUID setter fails the raise itself, so the begin
    // event is invalid at once.
    host.RefuseValue("EventUuid");
    Raiser raiser = Make();
    CDetectorEvent begin = raiser.RaiseBegin(1);
    EXPECT_FALSE(begin.IsValid());
    EXPECT_FALSE(begin.Commit());
    EXPECT_EQ(raiser.GetState(), Raiser::Idle);
}

// ---- A host that throws while an event is raised

enum class Throw { CreateEvent, GroupSetter, UuidSetter, Commit };

// One case of the throw matrix: where the host throws, and whether in the begin or in the end.
struct ThrowCase {
    const char* name;
    bool atEnd;  // the begin is committed first; the end throws
    Throw where;
};

// Lets gtest print a case by its name.
void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

class RaiserThrowingHost : public RaiserTest, public ::testing::WithParamInterface<ThrowCase> {
protected:
    // Arms the host to throw at the chosen point of the next raise: creating the event, setting
    // the group, setting the UUID, or committing.
    void ArmTheThrow() {
        switch (GetParam().where) {
            case Throw::CreateEvent: host.ThrowOnEvent(); break;
            case Throw::GroupSetter: host.ThrowOnValue("DetectorsGroup"); break;
            case Throw::UuidSetter: host.ThrowOnValue("EventUuid"); break;
            case Throw::Commit: host.ThrowOnCommit(); break;
        }
    }
};

// The raiser keeps the state it had, the exception reaches the caller, the
// host is left with no open event, and the cycle then completes; nothing
// waits forever.
TEST_P(RaiserThrowingHost, KeepsTheStateItHad) {
    const ThrowCase& c = GetParam();
    // The watchdog is named after the case, so a hang in any waiting step is reported against it.
    TestHost::Watchdog watchdog(c.name);
    {
        Raiser raiser = Make();
        if (c.atEnd) {
            ASSERT_TRUE(raiser.RaiseBegin(1).Commit());
        }
        const Raiser::State before = raiser.GetState();
        ArmTheThrow();
        // The exception may come from the raise or from Commit, so the whole expression runs
        // inside EXPECT_THROW. Either way the state must not move.
        EXPECT_THROW((c.atEnd ? raiser.RaiseEnd(2) : raiser.RaiseBegin(2)).Commit(), std::bad_alloc);
        EXPECT_EQ(raiser.GetState(), before);

        // After a failed begin the raiser is still Idle, so the cycle has to begin again before it
        // can end.
        if (!c.atEnd) {
            EXPECT_TRUE(raiser.RaiseBegin(3).Commit());
        }
        EXPECT_TRUE(raiser.RaiseEnd(4).Commit());
        EXPECT_EQ(raiser.GetState(), Raiser::Ended);
    }
    const auto committed = host.Committed();
    ASSERT_EQ(committed.size(), 2u);
    EXPECT_EQ(committed[0].kind, EventKind::Begin);
    EXPECT_EQ(committed[1].kind, EventKind::End);
    // The end that counts is the one raised at time 4, after the failure.
    EXPECT_EQ(committed[1].time, 4u);
    for (const auto& record : host.All()) {
        // A Commit that threw is the host's own: it never finished that event.
        if (c.where != Throw::Commit) {
            EXPECT_NE(record.state, TestHost::EventState::Open) << record.index;
        }
    }
}

// Each throw point is tried in the begin and in the end: eight cases.
const ThrowCase kThrowCases[] = {
    {"BeginCreateEvent", false, Throw::CreateEvent}, {"BeginGroupSetter", false, Throw::GroupSetter},
    {"BeginUuidSetter", false, Throw::UuidSetter},   {"BeginCommit", false, Throw::Commit},
    {"EndCreateEvent", true, Throw::CreateEvent},    {"EndGroupSetter", true, Throw::GroupSetter},
    {"EndUuidSetter", true, Throw::UuidSetter},      {"EndCommit", true, Throw::Commit},
};

INSTANTIATE_TEST_SUITE_P(Throws, RaiserThrowingHost, ::testing::ValuesIn(kThrowCases),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) { return info.param.name; });

// Nothing may leave the destructor: the end it owes is logged and dropped.
TEST_F(RaiserTest, DestructorDropsAThrowingEnd) {
    TestHost::Watchdog watchdog("destruction");
    {
        // The begin is committed first, so the destructor owes an end.
        Raiser raiser = Make();
        ASSERT_TRUE(raiser.RaiseBegin(1).Commit());
        // The destructor's own event creation throws. It must catch the exception and log it under
        // its own function name instead of letting it out.
        host.ThrowOnEvent();
    }
    // Only the begin reached the host.
    EXPECT_EQ(host.Size(), 1u);
    const auto errors = logger.Find("CLengthyDetectorEventRaiser: Cannot end the event during destruction: std::bad_alloc");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, LOG_ERROR);
    EXPECT_EQ(errors[0].function, "~CLengthyDetectorEventRaiser");
}

// ---- Abort paths

using RaiserDeathTest = RaiserTest;

// The death tests log through a logger that writes to stderr.
struct DeathFixture {
    Detector detector;
    FrameworkTests::StderrLogger logger;
    TestHost::EventFactory host;
    CDetectorEventFactory factory{&detector, &host, &logger, "FaceEvasionDetector"};
    // A fixed short UUID and group, enough to reach the abort paths.
    Raiser Make() { return Raiser(&factory, "EvasionDetected", "u", "FaceEvasionDetector"); }
};

TEST(RaiserDeath, EndWhileIdleLogsAndAborts) {
    // The threadsafe style re-runs the test binary for the death statement, so no other threads
    // are copied into the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Raising an end from Idle is an invalid transition. It logs through the stderr logger and
    // aborts. The pipes are escaped because the pattern is a regular expression.
    EXPECT_DEATH(
        {
            DeathFixture f;
            Raiser raiser = f.Make();
            raiser.RaiseEnd(1);
        },
        "3\\|ZelFramework/src/EventRaising\\|setState\\|CLengthyDetectorEventRaiser: Unexpected state transition "
        "from 0 to 3 during raising 'end'");
}

TEST(RaiserDeath, BeginWhileBegunLogsAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DeathFixture f;
            Raiser raiser = f.Make();
            raiser.RaiseBegin(1).Commit();
            raiser.RaiseBegin(2);
        },
        "Unexpected state transition from 2 to 1 during raising 'begin'");
}

TEST(RaiserDeath, EndAfterEndedAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DeathFixture f;
            Raiser raiser = f.Make();
            raiser.RaiseBegin(1).Commit();
            raiser.RaiseEnd(2).Commit();
            raiser.RaiseEnd(3);
        },
        "Unexpected state transition from 4 to 3 during raising 'end'");
}

// The raiser must abort on a bad transition even when the factory has no logger at all; the empty
// pattern accepts any output.
TEST(RaiserDeath, AbortsWithoutLoggerAndWithQuietLogger) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Detector detector;
            TestHost::EventFactory host;
            CDetectorEventFactory factory(&detector, &host, nullptr, "Mask");
            Raiser raiser(&factory, "E", "", "Mask");
            raiser.RaiseEnd(1);
        },
        "");
    // A logger whose threshold is above LOG_ERROR writes nothing. Stderr must hold only the
    // "start" line, and the process must die by SIGABRT.
    EXPECT_EXIT(
        {
            Detector detector;
            FrameworkTests::StderrLogger quiet(LOG_ERROR + 1);
            TestHost::EventFactory host;
            CDetectorEventFactory factory(&detector, &host, &quiet, "Mask");
            Raiser raiser(&factory, "E", "", "Mask");
            fprintf(stderr, "start\n");
            raiser.RaiseEnd(1);
        },
        ::testing::KilledBySignal(SIGABRT), "^start\n$");
}

TEST(RaiserDeath, SecondDestructionLogsAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Placement new into local storage lets the destructor run twice without freeing memory. The
    // second run sees the state the first one left, logs it and aborts.
    EXPECT_DEATH(
        {
            DeathFixture f;
            alignas(Raiser) unsigned char storage[sizeof(Raiser)];
            Raiser* raiser = new (storage) Raiser(&f.factory, "E", "u", "Mask");
            raiser->~Raiser();
            raiser->~Raiser();
        },
        "~CLengthyDetectorEventRaiser\\|CLengthyDetectorEventRaiser: Unexpected state during destruction: 5");
}

// ---- The waiting exchange against another thread

TEST_F(RaiserTest, MoveWaitsForBeginCommittedOnAnotherThread) {
    // The begin is left open and handed to another thread, which commits it after 20 ms.
    Raiser source = Make();
    CDetectorEvent begin = source.RaiseBegin(1);
    std::thread holder([event = std::move(begin)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Commit();
    });
    // The move waits while the source is in its transient state, so the target takes the Begun
    // state only after the commit.
    Raiser target(std::move(source));  // spins until the commit
    holder.join();
    EXPECT_EQ(target.GetState(), Raiser::Begun);
    EXPECT_EQ(source.GetState(), Raiser::MovedFrom);
    EXPECT_EQ(host.Committed().size(), 1u);
}

TEST_F(RaiserTest, DestructionWaitsForEndCancelledOnAnotherThreadThenEnds) {
    // Held through a pointer so that the destruction happens at a chosen point while the other
    // thread still holds the end.
    auto raiser = std::make_unique<Raiser>(Make());
    EXPECT_TRUE(raiser->RaiseBegin(1).Commit());
    CDetectorEvent end = raiser->RaiseEnd(2);
    std::thread holder([event = std::move(end)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Cancel();
    });
    // The destructor waits for the cancel, which returns the raiser to Begun. Since an end is
    // still owed, it then raises and commits one itself.
    raiser.reset();  // spins until the cancel, then ends the event itself
    holder.join();
    const auto all = host.All();
    // The host records the begin, the cancelled end from the other thread and the destructor's
    // committed end.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[1].Cancelled());
    EXPECT_TRUE(all[2].Committed());
    EXPECT_EQ(all[2].kind, EventKind::End);
}

TEST_F(RaiserTest, RaisingAndCommittingOnManyThreads) {
    constexpr int kRaisers = 8;
    std::vector<std::unique_ptr<Raiser>> raisers;
    for (int i = 0; i < kRaisers; ++i) raisers.push_back(std::make_unique<Raiser>(Make()));
    std::vector<std::thread> threads;
    for (auto& raiser : raisers) {
        threads.emplace_back([&raiser] {
            // Fifty cancelled begins in a row, each returning to Idle, then one committed begin.
            for (int round = 0; round < 50; ++round) raiser->RaiseBegin(round).Cancel();
            raiser->RaiseBegin(100).Commit();
        });
    }
    for (auto& thread : threads) thread.join();
    threads.clear();
    // Destroyed on other threads than the ones that raised.
    for (auto& raiser : raisers) threads.emplace_back([&raiser] { raiser.reset(); });
    for (auto& thread : threads) thread.join();
    // Each of the 8 raisers commits one begin plus the end its destructor raises: 16 in all.
    EXPECT_EQ(host.Committed().size(), 2u * kRaisers);
}

// ---- Another thread in the moment a failed raise gives its state back

// The host's factory, telling when a raise has reached it: from then on the
// raiser stays in its transient state until the event is cancelled.
class SignallingHost : public Analytics::IDetectorEventFactory {
public:
    explicit SignallingHost(TestHost::EventFactory& host) : m_host(host) {}
    ZEL8_CONTRACT_TABLE(SignallingHost)
    Analytics::IDetectorEvent* CreateEvent(Analytics::IDetector* source, const char* name, timestamp_t timestamp,
                                           Analytics::EDetectorEventType type) override {
        // Set before the call reaches the real host, so the other thread knows the raise has
        // started.
        asked = true;
        return m_host.CreateEvent(source, name, timestamp, type);
    }
    Analytics::IDetectorEvent* CreateTargetListEvent(Analytics::IDetector* source, const char* name,
                                                     timestamp_t timestamp) override {
        return m_host.CreateTargetListEvent(source, name, timestamp);
    }

    // Atomic because the other thread polls it while the raising thread writes it.
    std::atomic<bool> asked{false};

private:
    TestHost::EventFactory& m_host;
};

// The contracts this host answers to when it is queried.
const ContractEntry<SignallingHost> kSignallingContracts[] = {
    Contract<SignallingHost, IContract>(),
    Contract<SignallingHost, Analytics::IDetectorEventFactory>(),
};
const ContractTable<SignallingHost> SignallingHost::Contracts{kSignallingContracts};

enum class Failure { GroupThrows, UuidThrows, NoEvent };
enum class Meanwhile { Begin, Destroy };

// One pairing of a failure in the raise with what the other thread does as soon as it sees Idle.
struct WindowCase {
    const char* name;
    Failure failure;
    Meanwhile other;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class RaiserGivesBackLast : public ::testing::TestWithParam<WindowCase> {};

// A failed begin is back in Idle as soon as its event is cancelled. Another
// thread that waits for Idle then begins or destroys the raiser (both are
// allowed from another thread): the failed raise must not touch the raiser
// after that, neither undoing the other begin nor writing into a destroyed
// raiser (the sanitizers see that one). The other thread starts as soon as it
// sees Idle, so it lands in that moment in most rounds.
TEST_P(RaiserGivesBackLast, AnotherThreadMeanwhileIsLeftAlone) {
    const WindowCase& c = GetParam();
    TestHost::Watchdog watchdog(c.name);
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
        Detector detector;
        TestHost::Logger logger;
        TestHost::EventFactory host;
        SignallingHost signalling(host);
        // Everything is rebuilt each round, so a raiser destroyed in one round cannot leak into
        // the next.
        CDetectorEventFactory factory{&detector, &signalling, &logger, FrameworkTests::kEvasionGroup};
        // Owned through a pointer so the other thread can destroy the raiser; the raw pointer is
        // used only while it still exists.
        auto owned = std::make_unique<Raiser>(&factory, "EvasionDetected", "u", factory.GetDetectorsGroup());
        Raiser* const raiser = owned.get();

        std::optional<CDetectorEvent> othersBegin;
        std::atomic<bool> running{false};
        // The other thread first waits until the raise has reached the host, then spins until the
        // state reads Idle. From that moment it begins again or destroys the raiser.
        std::thread other([&] {
            running = true;
            while (!signalling.asked) {
            }
            while (raiser->GetState() != Raiser::Idle) {
            }
            if (c.other == Meanwhile::Begin) {
                othersBegin.emplace(raiser->RaiseBegin(2));
            } else {
                owned.reset();
            }
        });
        switch (c.failure) {
            case Failure::GroupThrows: host.ThrowOnValue("DetectorsGroup"); break;
            case Failure::UuidThrows: host.ThrowOnValue("EventUuid"); break;
            case Failure::NoEvent: host.NoEventForNext(1); break;
        }
        // Waits until the other thread is running, so it is already polling when the raise starts.
        while (!running) {
        }
        if (c.failure == Failure::NoEvent) {
            EXPECT_FALSE(raiser->RaiseBegin(1).IsValid());
        } else {
            EXPECT_THROW(raiser->RaiseBegin(1), std::bad_alloc);
        }
        other.join();
        // In the destroy cases the raiser no longer exists, so there is nothing left to check.
        if (c.other == Meanwhile::Destroy) continue;

        ASSERT_TRUE(othersBegin.has_value());
        // The other thread's begin left the raiser in RaisingBegin. Any other state means the
        // failed raise wrote its state back after that begin.
        if (raiser->GetState() != Raiser::RaisingBegin) {
            ADD_FAILURE() << "the other thread's begin was undone";
            // Settling that event would abort on the undone state.
            new CDetectorEvent(std::move(*othersBegin));
            return;
        }
        EXPECT_TRUE(othersBegin->Commit());
        EXPECT_EQ(raiser->GetState(), Raiser::Begun);
    }
}

// A missing event paired with a second begin is left out; only destruction is tried after it.
const WindowCase kWindowCases[] = {
    {"BeginAfterGroupThrew", Failure::GroupThrows, Meanwhile::Begin},
    {"BeginAfterUuidThrew", Failure::UuidThrows, Meanwhile::Begin},
    {"DestroyAfterGroupThrew", Failure::GroupThrows, Meanwhile::Destroy},
    {"DestroyAfterUuidThrew", Failure::UuidThrows, Meanwhile::Destroy},
    {"DestroyAfterNoEvent", Failure::NoEvent, Meanwhile::Destroy},
};

INSTANTIATE_TEST_SUITE_P(Window, RaiserGivesBackLast, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

}  // namespace
