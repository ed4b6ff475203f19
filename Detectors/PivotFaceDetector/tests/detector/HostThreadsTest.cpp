// The module shares OpenCV with its host, and OpenCV keeps one thread count
// for the whole process: detectors coming and going must leave the host's.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "HostedModule.h"
#include "TestHost/TestHost.h"

namespace {

class HostThreads : public testing::Test {
protected:
    void SetUp() override {
        const std::string clip = std::string(PIVOT_ASSETS) + "/media/faces_clip.avi";
        if (!std::filesystem::exists(clip)) GTEST_SKIP() << "no clip at " << clip << ": run scripts/setup.sh";
        cv::VideoCapture video(clip);
        ASSERT_TRUE(video.isOpened());
        ASSERT_TRUE(video.read(m_frame));
        m_host.logger.SetLevel(ZEL8::LOG_WARNING);
        ASSERT_EQ(m_module.InitializeModule(&m_host.services, PIVOT_LIB_DIR), ZEL8::ENotError);
    }

    // Back to the module's own count, for the tests after.
    void TearDown() override {
        if (m_modules > 0) cv::setNumThreads(m_modules);
    }

    // A detector whose first frame makes its engines; MinFaceSize tells
    // their settings apart, so two of them do not share an engine.
    ZEL8::Analytics::IDetector* Open(int minFaceSize) {
        ZEL8::Analytics::IDetector* detector = m_module.Module()->CreateDetector("PivotFaceDetector", &m_host.events);
        if (detector == nullptr) return nullptr;
        auto* settings = TestHost::ViewAs<ZEL8::Analytics::IVisualSyncAdjuster>(detector);
        settings->SetValue("mode", "CPU");
        settings->SetValue("MinFaceSize", minFaceSize);
        Run(detector);
        return detector;
    }

    void Run(ZEL8::Analytics::IDetector* detector) {
        auto* receiver = TestHost::ViewAs<ZEL8::Analytics::IMediaReceiver>(detector);
        EXPECT_EQ(TestHost::Send(receiver, TestHost::PlanarFrame::FromBgr(m_frame, m_ts += 40)).result,
                  ZEL8::ENotError);
    }

    int m_modules = 0;  // the count after the module's first detector
    cv::Mat m_frame;
    ZEL8::timestamp_t m_ts = 1000;
    TestHost::Host m_host;
    HostedModule m_module;  // build lib/: the real adapter beside the module
};

TEST_F(HostThreads, DetectorsComingAndGoingKeepTheHostsOpenCvThreadCount) {
    // The module may make its one change of the count before its first pass.
    ZEL8::Analytics::IDetector* first = Open(2);
    ASSERT_NE(first, nullptr);
    first->Destroy();
    m_modules = cv::getNumThreads();

    const int hosts = 3;
    cv::setNumThreads(hosts);
    ASSERT_EQ(cv::getNumThreads(), hosts);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ZEL8::Analytics::IDetector* a = Open(2);
        ZEL8::Analytics::IDetector* b = Open(5);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        Run(a);
        Run(b);
        EXPECT_EQ(cv::getNumThreads(), hosts) << "with detectors open";
        a->Destroy();
        b->Destroy();
        EXPECT_EQ(cv::getNumThreads(), hosts) << "with the detectors closed";
    }
    EXPECT_TRUE(m_host.Problems().empty());
}

}  // namespace
