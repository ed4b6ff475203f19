// Logger, service provider, blobs, statistics and advisor.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "TestHost/TestHost.h"

namespace {

TEST(ServiceProvider, AnswersServicesAndRecordsQueries) {
    TestHost::Host host;
    auto& sp = host.services;
    EXPECT_EQ(sp.QueryService(ZEL8::ILogger::ContractName), static_cast<ZEL8::ILogger*>(&host.logger));
    EXPECT_EQ(sp.QueryService(ZEL8::Analytics::ITargetEnumeratorFactory::ContractName),
              static_cast<ZEL8::Analytics::ITargetEnumeratorFactory*>(&host.targets));
    // Remove<T> drops that service, so asking for its name afterwards gives null.
    sp.Remove<ZEL8::MFF::IBlobFrameFactory>();
    EXPECT_EQ(sp.QueryService(ZEL8::MFF::IBlobFrameFactory::ContractName), nullptr);
    EXPECT_EQ(sp.QueryService(nullptr), nullptr);
    // Every query is recorded in order, failed ones included, and a null name is recorded as
    // "(null)".
    EXPECT_EQ(sp.Queries(), (std::vector<std::string>{ZEL8::ILogger::ContractName,
                                                      ZEL8::Analytics::ITargetEnumeratorFactory::ContractName,
                                                      ZEL8::MFF::IBlobFrameFactory::ContractName, "(null)"}));
}

TEST(Logger, RecordsBothFormsAndTheLevel) {
    TestHost::Logger log(ZEL8::LOG_WARNING);
    EXPECT_EQ(log.GetLogLevel(), ZEL8::LOG_WARNING);
    log.Log(ZEL8::LOG_WARNING, "plain text");
    // The form with file, line and function is recorded as not plain; INFO lies below the WARNING
    // level, yet the entry is kept, flagged belowLevel and counted.
    log.Log(ZEL8::LOG_INFO, "src/Module", 12, "InitializeModule", "Module's file version: x");
    auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].plain);
    EXPECT_FALSE(entries[1].plain);
    EXPECT_EQ(entries[1].function, "InitializeModule");
    EXPECT_EQ(entries[1].line, 12);
    EXPECT_TRUE(entries[1].belowLevel);
    EXPECT_EQ(log.BelowLevelCount(), 1u);
    // Contains needs both the level and the substring to match.
    EXPECT_TRUE(log.Contains(ZEL8::LOG_INFO, "file version"));
    EXPECT_FALSE(log.Contains(ZEL8::LOG_ERROR, "file version"));
    EXPECT_EQ(log.Count(ZEL8::LOG_WARNING), 1u);
}

TEST(BlobFrameFactory, NullOnDemandAndRequestsRecorded) {
    TestHost::Host host;
    // Requests for this name return null but are still recorded in Requests, with a null blob.
    host.blobs.ReturnNullFor("ObjectImage");
    EXPECT_EQ(host.blobs.CreateBlobFrame(1, "ObjectImage", 10), nullptr);
    auto* blob = host.blobs.CreateBlobFrame(2, "FaceDescriptor", 4);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->GetBufferSize(), 4u);
    // The blob's IBlobBuffer view has the same address as the pointer the factory returned.
    EXPECT_EQ(blob->QueryContract(ZEL8::MFF::IBlobBuffer::ContractName), blob);
    auto requests = host.blobs.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].blob, nullptr);
    // ByName only counts blobs that were actually made, not requests answered with null.
    EXPECT_EQ(host.blobs.ByName("FaceDescriptor").size(), 1u);
}

TEST(EncodedImage, ReceiverOwnsTheEncodedBlob) {
    cv::Mat image(16, 16, CV_8UC3, cv::Scalar(10, 20, 30));
    auto encoded = TestHost::EncodedImage::FromMat(image, ".png", 3);
    auto counter = encoded->Counter();
    ZEL8::MFF::IMultimediaBuffer* handed = encoded.release();
    // The receiver finds the blob view by contract, as a plug-in would, not by casting the
    // concrete type.
    auto* blob = static_cast<ZEL8::MFF::IBlobBuffer*>(handed->QueryContract(ZEL8::MFF::IBlobBuffer::ContractName));
    ASSERT_NE(blob, nullptr);
    cv::Mat decoded = cv::imdecode(std::vector<uchar>(blob->GetBuffer(), blob->GetBuffer() + blob->GetBufferSize()),
                                   cv::IMREAD_COLOR);
    // PNG is lossless, so the decoded pixel is the solid colour exactly.
    EXPECT_EQ(decoded.at<cv::Vec3b>(3, 3), cv::Vec3b(10, 20, 30));
    handed->Destroy();
    EXPECT_TRUE(counter.DestroyedOnce());
}

TEST(StatisticsSink, RecordsPointsTagsValuesAndPushes) {
    TestHost::Host host;
    // 16000 is stored as the point's period and read back by Period().
    ZEL8::Statistics::IPoint* p = host.statistics.CreatePoint("faces", 16000);
    p->AddTag("Detector", "PivotFaceDetector");
    p->SetValue(ZEL8::uint64_t{3});
    EXPECT_EQ(host.statistics.Push(p, 1), 0);
    // The plug-in destroys the point after pushing, yet the sink keeps its record, so Find still
    // works and DestroyCount reads 1.
    p->Destroy();
    const auto* point = host.statistics.Find("faces");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->Period(), 16000u);
    EXPECT_EQ(point->Tags()[0].second, "PivotFaceDetector");
    auto pushes = host.statistics.Pushes("faces");
    ASSERT_EQ(pushes.size(), 1u);
    // The push records the kind of value: an unsigned 64-bit value, not a double.
    EXPECT_FALSE(pushes[0].value.isDouble);
    EXPECT_EQ(pushes[0].value.uint64Value, 3u);
    EXPECT_EQ(point->DestroyCount(), 1);
    EXPECT_NE(host.statistics.Push(nullptr, 1), 0);
}

TEST(DetectorAdvisor, RecordsAdvice) {
    // The capabilities passed here are returned by GetCapabilities, and each call to it is
    // counted.
    TestHost::DetectorAdvisor advisor(2);
    EXPECT_EQ(advisor.GetCapabilities(), 2u);
    ZEL8::Analytics::DetectorAdvice advice;
    advice.computeTarget = 4;
    advisor.SetAdvice(&advice);
    ASSERT_EQ(advisor.Advices().size(), 1u);
    EXPECT_EQ(advisor.Advices()[0].computeTarget, 4);
    EXPECT_EQ(advisor.CapabilityQueries(), 1);
}

}  // namespace

namespace {

// Releases every buffer it gets and reads a target list's first target.
class Receiver : public ZEL8::Analytics::IMediaReceiver {
public:
    // Declares the Contracts member that is defined from the entry array below.
    ZEL8_CONTRACT_TABLE(Receiver)
    ZEL8::result_t Receive(ZEL8::MFF::IMultimediaBuffer* buffer) override {
        // ViewAs gives null when the buffer does not answer ITargetEnumerator: a planar frame does
        // not, so the result is 10 and firstId stays unchanged.
        auto* list = TestHost::ViewAs<ZEL8::Analytics::ITargetEnumerator>(buffer);
        if (list && list->MoveNext()) firstId = list->Current()->GetId();
        // Every buffer is destroyed whatever its type, which is what Send's destroy counter
        // checks.
        buffer->Destroy();
        return list ? 0 : 10;
    }
    ZEL8::uint32_t firstId = 0;
};

const ZEL8::ContractEntry<Receiver> kReceiverContracts[] = {
    ZEL8::Contract<Receiver, ZEL8::IContract>(),
    ZEL8::Contract<Receiver, ZEL8::Analytics::IMediaReceiver>(),
};

}  // namespace

// The static member is defined at file scope from the entry table, outside the unnamed namespace
// blocks.
const ZEL8::ContractTable<Receiver> Receiver::Contracts{kReceiverContracts};

namespace {

TEST(Send, HandsBuffersOverAndReportsTheirDestroy) {
    TestHost::Host host;
    Receiver receiver;
    // Send hands ownership to the receiver and returns its result together with a counter of
    // Destroy calls.
    auto frame = TestHost::Send(&receiver, std::make_unique<TestHost::PlanarFrame>(4, 4, 0));
    EXPECT_EQ(frame.result, 10);
    EXPECT_TRUE(frame.destroyed.DestroyedOnce());
    auto& list = host.targets.Create(9);
    list.Add(31);
    // A list owned by the host's target factory is sent by reference and is still destroyed once
    // by the receiver.
    auto sent = TestHost::Send(&receiver, list);
    EXPECT_EQ(sent.result, 0);
    EXPECT_TRUE(sent.destroyed.DestroyedOnce());
    EXPECT_EQ(receiver.firstId, 31u);
}

TEST(RectangleList, WalksItsRectangles) {
    TestHost::RectangleList roi{{0.1, 0.2, 0.5, 0.5}, {0.0, 0.0, 1.0, 1.0}};
    ZEL8::IRectangleEnumerator* e = &roi;
    EXPECT_EQ(e->Current(), nullptr);
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current()->GetRectangle().left, 0.1);
    ASSERT_TRUE(e->MoveNext());
    // After the end MoveNext returns false but Current stays on the last rectangle; only Reset
    // brings back null.
    EXPECT_FALSE(e->MoveNext());
    EXPECT_EQ(e->Current()->GetRectangle().width, 1.0);
    e->Reset();
    EXPECT_EQ(e->Current(), nullptr);
}

}  // namespace
