// Observers on the real engines stopped, drained and destroyed while the track
// engine's threads are still delivering; run it under ThreadSanitizer too.
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Observer.h"
#include "ObserverFixture.h"
#include "TestHost/Frames.h"

namespace observertest {
namespace {

class ObserverStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string photo = std::string(PIVOT_ASSETS) + "/media/grace_hopper.jpg";
        if (!std::filesystem::exists(photo) ||
            !std::filesystem::exists(std::string(PIVOT_ASSETS) + "/models/blazeface.onnx")) {
            GTEST_SKIP() << "needs grace_hopper.jpg and the face models under " << PIVOT_ASSETS;
        }
        // The face in the middle of a 320 x 240 frame.
        m_frame = cv::Mat(240, 320, CV_8UC3, cv::Scalar(60, 60, 60));
        cv::Mat face;
        cv::resize(cv::imread(photo), face, cv::Size(160, 160));
        face.copyTo(m_frame(cv::Rect(80, 40, 160, 160)));
    }

    std::unique_ptr<VAZiridor::Observer> Make() {
        return std::make_unique<VAZiridor::Observer>(MakeConfig(m_install.Path(), {320, 240}, {0, 0, 320, 240}));
    }

    // Pushes n frames as fast as the stream takes them (refusals included).
    void Push(VAZiridor::Observer& observer, int n) {
        for (int i = 0; i < n; ++i) {
            observer.PushFrame(TestHost::PlanarFrame::FromBgr(m_frame, m_ts++).get());
        }
    }

    // Pops everything ready; frame numbers must rise.
    static int Drain(VAZiridor::Observer& observer, int64_t& lastId) {
        int n = 0;
        VAZiridor::FrameResult r;
        while (observer.PopFrameTracklets(r)) {
            EXPECT_GT(static_cast<int64_t>(r.frameId), lastId);
            lastId = r.frameId;
            ++n;
        }
        return n;
    }

    InstallFolder m_install;
    cv::Mat m_frame;
    ZEL8::timestamp_t m_ts = 1;
};

TEST_F(ObserverStopTest, StopDrainAndDestroyWhileTheEngineDelivers) {
    auto kept = Make();
    int64_t keptLast = -1;
    for (int round = 0; round < 3; ++round) {
        auto victim = Make();
        int64_t victimLast = -1;
        Push(*victim, 12);
        Push(*kept, 6);
        // Let deliveries get under way, then stop in the middle of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        victim->Stop();
        Drain(*victim, victimLast);
        // Nothing reaches a stopped observer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        VAZiridor::FrameResult r;
        EXPECT_FALSE(victim->PopFrameTracklets(r));
        Drain(*kept, keptLast);
        if (round == 1) {
            // Destroyed without an explicit stop, deliveries still running.
            auto other = Make();
            Push(*other, 8);
            other.reset();
        }
        victim.reset();
    }
    // The observer that stayed still gets its frames.
    Push(*kept, 3);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        Drain(*kept, keptLast);
        const VAZiridor::Statistics s = kept->GetStatistics();
        if (s.processed == s.pushed || std::chrono::steady_clock::now() > end) {
            EXPECT_EQ(s.processed, s.pushed);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kept->Stop();
    Drain(*kept, keptLast);
    EXPECT_GE(keptLast, 0);
}

}  // namespace
}  // namespace observertest
