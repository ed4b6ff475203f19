// Target lists built by hand and through the host interfaces.
#include <gtest/gtest.h>

#include "TestHost/TestHost.h"

namespace {

using namespace ZEL8::Analytics;

TEST(TargetList, WalksLikeTheHostsEnumerators) {
    TestHost::Host host;
    auto& list = host.targets.Create(77);
    // Add returns the new target, so the With* setters can be chained on it.
    list.Add(1).WithStatus(1).WithGeometry({0.1, 0.2, 0.3, 0.4}).With("EvasionType", 2);
    // An id with the high bit set comes back unchanged as an unsigned value.
    list.Add(0x80000002u).WithStatus(2);
    ITargetEnumerator* e = &list;
    EXPECT_EQ(e->GetTimeStamp(), 77u);
    EXPECT_EQ(e->Current(), nullptr);
    ASSERT_TRUE(e->MoveNext());
    ITarget* first = e->Current();
    EXPECT_EQ(first->GetId(), 1u);
    ZEL8::int32_t status = -1, evasion = 0;
    ZEL8::RectangleF r;
    EXPECT_EQ(first->GetStatus(&status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(first->GetGeometry(&r), 0);
    EXPECT_EQ(r.height, 0.4);
    EXPECT_EQ(first->GetValue("EvasionType", &evasion), 0);
    EXPECT_EQ(evasion, 2);
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current()->GetId(), 0x80000002u);
    EXPECT_FALSE(e->MoveNext());
    // Past the end, Current keeps the last target, as with the rectangle list.
    EXPECT_EQ(e->Current()->GetId(), 0x80000002u);
    e->Reset();
    EXPECT_EQ(e->Current(), nullptr);
}

TEST(TargetList, PluginWritesThroughAdjusterViews) {
    TestHost::Host host;
    // Last gives the most recent list this factory made, here the one just created.
    auto* list = host.targets.CreateTargetEnumerator(5);
    ASSERT_EQ(host.targets.Last(), list);
    ITargetAdjuster* adjuster = list->AddTarget(9);
    ASSERT_NE(adjuster, nullptr);
    adjuster->SetStatus(0);
    ZEL8::RectangleF box{0.5, 0.5, 0.25, 0.25};
    adjuster->SetGeometry(&box);
    auto* values = static_cast<ZEL8::ISyncAdjuster*>(adjuster);
    values->SetValue("ObjectClassEnum", ZEL8::int32_t{5});
    values->SetValue("FaceId", "abc");
    // The target answers its adjuster view by contract, as the framework asks.
    ITarget* current = (list->MoveNext(), list->Current());
    EXPECT_EQ(current->QueryContract(ITargetAdjuster::ContractName), adjuster);
    EXPECT_EQ(current->QueryContract(ZEL8::ISyncAdjuster::ContractName), values);

    const auto& t = *host.targets.Last()->Find(9);
    EXPECT_TRUE(t.StatusSet());
    EXPECT_EQ(t.Int("ObjectClassEnum"), 5);
    EXPECT_EQ(t.String("FaceId"), "abc");
    // SetOrder lists only named values, in the order they were set; status and geometry are not
    // part of it.
    EXPECT_EQ(t.SetOrder(), (std::vector<std::string>{"ObjectClassEnum", "FaceId"}));
    // After RefuseAddTarget, AddTarget on this list returns null.
    list->RefuseAddTarget();
    EXPECT_EQ(list->AddTarget(10), nullptr);
}

TEST(Target, ValueReadsFollowTheHostsRules) {
    TestHost::Target t(3);
    t.With("FaceId", "abcd").With("EvasionType", 4);
    char text[5];
    ZEL8::uint32_t size = 0;
    // A null buffer gets EBufferTooSmall, and size is set to the length plus the terminator:
    // "abcd" needs 5.
    EXPECT_EQ(t.GetValue("FaceId", nullptr, &size), ZEL8::EBufferTooSmall);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(t.GetValue("FaceId", text, &size), 0);
    EXPECT_STREQ(text, "abcd");
    double d = 0;
    ZEL8::int32_t i = 0;
    // A stored integer read as a double is a type error, an unknown name gives ENoSuchProperty and
    // a null name gives EInvalidParams.
    EXPECT_EQ(t.GetValue("EvasionType", &d), ZEL8::EInvalidPropertyType);
    EXPECT_EQ(t.GetValue("Missing", &i), ZEL8::ENoSuchProperty);
    EXPECT_EQ(t.GetValue(nullptr, &i), ZEL8::EInvalidParams);
    // The Fail* setters chain and force the given code on later reads, any code including a plain
    // 7.
    t.FailGetValue("EvasionType", ZEL8::EGeneralError).FailGetStatus(ZEL8::EGeneralError).FailGetGeometry(7);
    ZEL8::RectangleF r;
    EXPECT_EQ(t.GetValue("EvasionType", &i), ZEL8::EGeneralError);
    EXPECT_EQ(t.GetStatus(&i), ZEL8::EGeneralError);
    EXPECT_EQ(t.GetGeometry(&r), 7);
}

TEST(TargetList, CountsDestroyAndReportsMisuse) {
    TestHost::Host host;
    auto* list = host.targets.CreateTargetEnumerator(1);
    auto counter = static_cast<TestHost::TargetList*>(list)->Counter();
    list->Destroy();
    EXPECT_TRUE(counter.DestroyedOnce());
    EXPECT_TRUE(host.Problems().empty());
    // Calls after Destroy still run but are recorded as problems in call order, and the counter
    // counts both Destroy calls.
    list->MoveNext();
    list->Destroy();
    EXPECT_EQ(counter.Count(), 2);
    EXPECT_EQ(host.Problems(),
              (std::vector<std::string>{"TargetList::MoveNext after Destroy", "TargetList destroyed twice"}));
    // ReturnNullNext(1) nulls only the next creation; the one after it succeeds again.
    host.targets.ReturnNullNext(1);
    EXPECT_EQ(host.targets.CreateTargetEnumerator(2), nullptr);
    EXPECT_NE(host.targets.CreateTargetEnumerator(3), nullptr);
}

}  // namespace
