// The detector's statistics block against the host's statistics sink.
#include <gtest/gtest.h>

#include "DetectorStatistics.h"
#include "TestHost/TestHost.h"

namespace {

// Expected point names in creation order; each Update also pushes them in this order.
const std::vector<std::string> kPoints = {"pushed_ps", "processed_ps", "faces", "face_descriptors", "errors"};

// Names of every push so far, in push order.
std::vector<std::string> PushedNames(const TestHost::StatisticsSink& sink) {
    std::vector<std::string> names;
    for (const auto& push : sink.Pushes()) names.push_back(push.point);
    return names;
}

// The points are created in the constructor with the given period and one tag, nothing is pushed
// until Update, and leaving the scope destroys each point exactly once.
TEST(DetectorStatistics, CreatesTaggedPointsAndDestroysThemOnce) {
    TestHost::StatisticsSink sink;
    {
        DetectorStatistics statistics(&sink, 16000);
        const auto points = sink.Points();
        ASSERT_EQ(points.size(), kPoints.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(kPoints[i]);
            EXPECT_EQ(points[i]->Name(), kPoints[i]);
            EXPECT_EQ(points[i]->Period(), 16000u);
            EXPECT_EQ(points[i]->Tags(), (std::vector<std::pair<std::string, std::string>>{{"Detector", "PivotFaceDetector"}}));
        }
        EXPECT_TRUE(sink.Pushes().empty());
    }
    for (auto* point : sink.Points()) EXPECT_EQ(point->DestroyCount(), 1) << point->Name();
}

// Counters increment independently of Update; Update pushes all five points, with a flag of 1 on
// each push.
TEST(DetectorStatistics, RatesPerSecondAndRunningCountsInOrder) {
    TestHost::StatisticsSink sink;
    DetectorStatistics statistics(&sink, 16000);
    statistics.IncrementFaces();
    statistics.IncrementFaces();
    statistics.IncrementFaceDescriptors();
    statistics.IncrementErrors();

    // The first update is measured against zero.
    statistics.Update({40, 30, 28}, 15000);
    ASSERT_EQ(PushedNames(sink), kPoints);
    const auto pushes = sink.Pushes();
    for (const auto& push : pushes) EXPECT_EQ(push.flag, 1) << push.point;
    // The second and third counts are the ones divided: 30 over 15 s gives 2.0 pushed per second,
    // and 28 over 15 s gives 28/15 for processed.
    EXPECT_DOUBLE_EQ(pushes[0].value.doubleValue, 2.0);
    // Compared exactly, so the rate must be a plain division of the count by the elapsed seconds.
    EXPECT_EQ(pushes[1].value.doubleValue, 1.8666666666666667);
    EXPECT_TRUE(pushes[0].value.isDouble);
    // Face, descriptor and error counts are pushed as integers, not doubles.
    EXPECT_FALSE(pushes[2].value.isDouble);
    EXPECT_EQ(pushes[2].value.uint64Value, 2u);
    EXPECT_EQ(pushes[3].value.uint64Value, 1u);
    EXPECT_EQ(pushes[4].value.uint64Value, 1u);

    // Then against the previous counts; the counters keep running.
    statistics.IncrementFaces();
    // Rates now use differences: (60 - 30) / 20 s = 1.5 and (58 - 28) / 20 s = 1.5; faces show 3
    // because counters are never reset.
    statistics.Update({80, 60, 58}, 20000);
    const auto second = sink.Pushes();
    ASSERT_EQ(second.size(), 10u);
    EXPECT_DOUBLE_EQ(second[5].value.doubleValue, 1.5);
    EXPECT_DOUBLE_EQ(second[6].value.doubleValue, 1.5);
    EXPECT_EQ(second[7].value.uint64Value, 3u);
}

TEST(DetectorStatistics, ReplacedObserverCountsFromItsOwnStart) {
    TestHost::StatisticsSink sink;
    DetectorStatistics statistics(&sink, 16000);
    // The second Update below has smaller counts than this one.
    statistics.Update({500, 450, 440}, 15000);
    // A new observer counts from zero: its 30 frames over 15 s, not a wrapped difference.
    statistics.Update({30, 30, 15}, 15000);
    const auto pushes = sink.Pushes();
    ASSERT_EQ(pushes.size(), 10u);
    // 30 / 15 s = 2.0 and 15 / 15 s = 1.0, so smaller counts are taken as they stand.
    EXPECT_DOUBLE_EQ(pushes[5].value.doubleValue, 2.0);
    EXPECT_DOUBLE_EQ(pushes[6].value.doubleValue, 1.0);
}

}  // namespace
