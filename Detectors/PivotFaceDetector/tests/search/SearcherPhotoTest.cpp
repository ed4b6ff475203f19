// The searcher over the real SDK on the packaged photos: descriptors of faces,
// images without one, the sample layouts of image files, descriptor blobs
// read back and damaged, and searchers used from several threads.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include "CmykJpeg.h"
#include "SearchFixture.h"
#include "stb_image_write.h"

namespace {

using searchtest::Media;
using searchtest::ReadFile;
using testing::ElementsAre;

// Runs the searcher against the real SDK on the packaged photos and checks what a caller sees. It
// checks similarity scores that rank the same person above another, and a not-found code with
// fixed log texts for images without a face and for bytes that are no image. It checks the same
// face recovered from other pixel layouts and from four-ink JPEGs, and exceptions that name the
// side and the error for damaged descriptor blobs. Every test builds its searcher through the
// fixture's MakeSearcher, and most turn images into blobs and blobs into scores with Blob and
// Similarity. The logger keeps its entries across calls within a test, so each test checks the log
// only where the calls it means have run. The last tests drive shared and private searchers from
// several threads and compare the results with one thread's.
class SearcherPhotos : public searchtest::RealSdkFixture {
protected:
    // At debug level the logger keeps the searcher's error entries, since the other suite shows
    // that a level above LOG_ERROR drops them; tests can then demand an empty log after success or
    // an exact list after failure.
    TestHost::Logger logger{ZEL8::LOG_DEBUG};
};

TEST_F(SearcherPhotos, SamePersonIsCloserThanAnother) {
    auto searcher = MakeSearcher(&logger);
    const auto hopper = Blob(*searcher, ReadFile(Media("grace_hopper.jpg")));
    const auto hopperSmall = Blob(*searcher, ReadFile(Media("grace_hopper_512x512.jpg")));
    const auto astronaut = Blob(*searcher, ReadFile(Media("astronaut.png")));
    ASSERT_FALSE(hopper.empty());
    ASSERT_FALSE(hopperSmall.empty());
    ASSERT_FALSE(astronaut.empty());
    // The size a whole real-SDK blob has; DamagedBlobsNameTheSideAndTheError relies on the same
    // figure.
    EXPECT_EQ(hopper.size(), 528u);

    // A blob compared with itself sets the top of the scale, and the test requires it to be above
    // 0.99.
    const float self = Similarity(*searcher, hopper, hopper);
    const float same = Similarity(*searcher, hopper, hopperSmall);
    const float other = Similarity(*searcher, hopper, astronaut);
    EXPECT_GT(self, 0.99f);
    // The two Hopper photos differ only in size, so their score must beat the score against
    // another person, and the two must sit on opposite sides of the 0.7 and 0.5 bounds.
    EXPECT_GT(same, other);
    EXPECT_GT(same, 0.7f);
    EXPECT_LT(other, 0.5f);
    // Exact equality: swapping the arguments must give the very same float, not merely a close
    // one.
    EXPECT_EQ(Similarity(*searcher, hopperSmall, hopper), same) << "symmetric";
    // A run with faces in every image must leave no log entry at all.
    EXPECT_TRUE(logger.Entries().empty());
}

// One case for SearcherNoFace: a name for the generated test and a captureless function that
// builds the input bytes when the test runs, not when the suite is instantiated.
struct NoFace {
    const char* name;
    std::vector<uint8_t> (*bytes)();
};

class SearcherNoFace : public SearcherPhotos, public testing::WithParamInterface<NoFace> {};

// Each input decodes but holds no face, so the result is the not-found code with a null descriptor
// and exactly one error entry; a decode failure would add a second entry, as BytesThatAreNoImage
// shows.
TEST_P(SearcherNoFace, GivesNotFoundWithOneEntry) {
    auto searcher = MakeSearcher(&logger);
    const auto bytes = GetParam().bytes();
    auto [code, descriptor] = searcher->GetDescriptor(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(code, ZEL8::ESensorBundleObjectNotFound);
    EXPECT_EQ(descriptor, nullptr);
    ASSERT_EQ(logger.Entries().size(), 1u);
    EXPECT_EQ(logger.Entries()[0].text, "Invalid result for face detection from an image.");
    EXPECT_EQ(logger.Entries()[0].level, ZEL8::LOG_ERROR);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, SearcherNoFace,
    testing::Values(NoFace{"Iceblock", [] { return ReadFile(Media("iceblock.jpg")); }},
                    NoFace{"PlainColour",
                           [] {
                               std::vector<uint8_t> png;
                               // A 400x300 image of one solid colour: it decodes fine but has
                               // nothing to detect.
                               cv::imencode(".png", cv::Mat(300, 400, CV_8UC3, cv::Scalar(200, 120, 40)), png);
                               return png;
                           }},
                    NoFace{"IceblockInInks",
                           [] { return searchtest::YcckJpeg(cv::imread(Media("iceblock.jpg")), TJSAMP_420); }}),
    [](const testing::TestParamInfo<NoFace>& info) { return std::string(info.param.name); });

TEST_F(SearcherPhotos, BytesThatAreNoImage) {
    auto searcher = MakeSearcher(&logger);
    // The text starts like a GIF header, but what follows is not image data.
    const std::string text = "GIF89a but not really";
    // Size 0 passes a valid pointer with no bytes; the full length hands the decoder the whole
    // fake header. Both must fail the same way.
    for (uint32_t size : {0u, static_cast<uint32_t>(text.size())}) {
        // Cleared on each pass so that each size is checked against its own two entries and not
        // against the previous pass's as well.
        logger.Clear();
        auto [code, descriptor] = searcher->GetDescriptor(reinterpret_cast<const uint8_t*>(text.data()), size);
        EXPECT_EQ(code, ZEL8::ESensorBundleObjectNotFound) << size;
        EXPECT_EQ(descriptor, nullptr);
        // The decode failure is logged first; the detector then refuses the empty image and logs
        // its own error.
        EXPECT_THAT(logger.Texts(), ElementsAre("Failed to decode image.",
                                                "Couldn't find a face on the given image. what: Invalid image"));
    }
}

// stb_image_write keeps every channel count, grey-with-alpha included.
std::vector<uint8_t> StbPng(const cv::Mat& pixels) {
    // Chunks arrive through the callback one after another and are appended in order, so out holds
    // the whole PNG once the write returns.
    std::vector<uint8_t> out;
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    // The channel count goes straight through (1, 2, 3 or 4) and the row stride comes from the
    // Mat, so rows with padding are still read correctly; stb reads the channels in RGB(A) order.
    stbi_write_png_to_func(append, &out, pixels.cols, pixels.rows, pixels.channels(), pixels.data,
                           static_cast<int>(pixels.step));
    return out;
}

// One case for SearcherLayouts: a test name and an encoder that turns the decoded BGR photo into
// file bytes of one particular layout.
struct Layout {
    const char* name;
    std::vector<uint8_t> (*encode)(const cv::Mat& bgr);
};

class SearcherLayouts : public SearcherPhotos, public testing::WithParamInterface<Layout> {};

// A descriptor from the re-encoded file must score above 0.85 against one from the original JPEG;
// a failed blob prints the log texts, which show where decoding or detection stopped.
TEST_P(SearcherLayouts, DecodeToTheSameFace) {
    auto searcher = MakeSearcher(&logger);
    const auto original = ReadFile(Media("grace_hopper_512x512.jpg"));
    const auto reference = Blob(*searcher, original);
    ASSERT_FALSE(reference.empty());

    const auto encoded = GetParam().encode(cv::imdecode(original, cv::IMREAD_COLOR));
    ASSERT_FALSE(encoded.empty());
    const auto blob = Blob(*searcher, encoded);
    ASSERT_FALSE(blob.empty()) << testing::PrintToString(logger.Texts());
    EXPECT_GT(Similarity(*searcher, reference, blob), 0.85f);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SearcherLayouts,
    testing::Values(Layout{"Grey",
                           [](const cv::Mat& bgr) {
                               cv::Mat grey;
                               cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
                               return StbPng(grey);
                           }},
                    Layout{"GreyAlpha",
                           [](const cv::Mat& bgr) {
                               cv::Mat grey;
                               cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
                               // Fully opaque alpha, so the grey values are not changed by
                               // compositing.
                               cv::Mat alpha(grey.size(), CV_8UC1, cv::Scalar(255));
                               cv::Mat both;
                               cv::merge(std::vector<cv::Mat>{grey, alpha}, both);
                               return StbPng(both);
                           }},
                    Layout{"Rgba",
                           [](const cv::Mat& bgr) {
                               cv::Mat rgba;
                               // Converted to RGBA explicitly because StbPng writes the channels
                               // in the order it receives them.
                               cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
                               return StbPng(rgba);
                           }},
                    Layout{"SixteenBit",
                           [](const cv::Mat& bgr) {
                               cv::Mat wide;
                               // Scaling by 257 maps 0..255 exactly onto 0..65535 (255 x 257 =
                               // 65535), so the 16-bit PNG holds the same picture at full depth.
                               bgr.convertTo(wide, CV_16UC3, 257.0);
                               std::vector<uint8_t> png;
                               cv::imencode(".png", wide, png);
                               return png;
                           }},
                    Layout{"Bmp",
                           [](const cv::Mat& bgr) {
                               std::vector<uint8_t> bmp;
                               cv::imencode(".bmp", bgr, bmp);
                               return bmp;
                           }}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// Print workflows save photos in four inks, inverted as Photoshop stores them.
struct InkFile {
    const char* name;
    // Compared with what JpegColorspace reads from the encoded bytes before the searcher runs, so
    // a wrong encoder fails here and not later as a face mismatch.
    int colorspace;  // what the file's header announces
    std::vector<uint8_t> (*encode)(const cv::Mat& bgr);
};

class SearcherInkFiles : public SearcherPhotos, public testing::WithParamInterface<InkFile> {};

TEST_P(SearcherInkFiles, DescribeTheFaceOfTheRgbPhoto) {
    auto searcher = MakeSearcher(&logger);
    const auto original = ReadFile(Media("grace_hopper_512x512.jpg"));
    const auto reference = Blob(*searcher, original);
    ASSERT_FALSE(reference.empty());

    const auto encoded = GetParam().encode(cv::imdecode(original, cv::IMREAD_COLOR));
    // Stops the test if the encoder wrote a different colour space than the case names, so the
    // following checks really cover that kind of file.
    ASSERT_EQ(searchtest::JpegColorspace(encoded), GetParam().colorspace);
    const auto blob = Blob(*searcher, encoded);
    ASSERT_FALSE(blob.empty()) << testing::PrintToString(logger.Texts());
    EXPECT_GT(Similarity(*searcher, reference, blob), 0.85f);
    // A four-ink file must be handled without any log entry, not merely end up with a face.
    EXPECT_TRUE(logger.Entries().empty()) << testing::PrintToString(logger.Texts());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SearcherInkFiles,
    testing::Values(
        InkFile{"Ycck420", TJCS_YCCK, [](const cv::Mat& bgr) { return searchtest::YcckJpeg(bgr, TJSAMP_420); }},
        InkFile{"Ycck444", TJCS_YCCK, [](const cv::Mat& bgr) { return searchtest::YcckJpeg(bgr, TJSAMP_444); }},
        InkFile{"Cmyk", TJCS_CMYK, [](const cv::Mat& bgr) { return searchtest::CmykJpeg(bgr, false); }},
        InkFile{"CmykProgressive", TJCS_CMYK, [](const cv::Mat& bgr) { return searchtest::CmykJpeg(bgr, true); }}),
    [](const testing::TestParamInfo<InkFile>& info) { return std::string(info.param.name); });

TEST_F(SearcherPhotos, SeveralFacesGiveOneDescriptor) {
    auto searcher = MakeSearcher(&logger);
    const auto group = ReadFile(Media("sample1.jpg"));
    auto [code, descriptor] = searcher->GetDescriptor(group.data(), static_cast<uint32_t>(group.size()));
    // A group photo still succeeds and yields a single descriptor of the usual real-SDK size.
    EXPECT_EQ(code, ZEL8::ENotError);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->Size(), 528u);

    // Two people side by side: the descriptor is one of theirs, not a blend.
    const cv::Mat hopper = cv::imread(Media("grace_hopper_512x512.jpg"));
    const cv::Mat astronaut = cv::imread(Media("astronaut.png"));
    cv::Mat pair;
    // The two photos side by side in one image, so the detector sees two faces at once.
    cv::hconcat(hopper, astronaut, pair);
    std::vector<uint8_t> encoded;
    cv::imencode(".png", pair, encoded);
    const auto both = Blob(*searcher, encoded);
    ASSERT_FALSE(both.empty());
    const float toHopper = Similarity(*searcher, both, Blob(*searcher, ReadFile(Media("grace_hopper_512x512.jpg"))));
    const float toAstronaut = Similarity(*searcher, both, Blob(*searcher, ReadFile(Media("astronaut.png"))));
    // One score high and the other low means the descriptor matches exactly one of the two people;
    // a blend would score in the middle against both.
    EXPECT_GT(std::max(toHopper, toAstronaut), 0.85f);
    EXPECT_LT(std::min(toHopper, toAstronaut), 0.5f);
}

TEST_F(SearcherPhotos, DamagedBlobsNameTheSideAndTheError) {
    auto searcher = MakeSearcher(&logger);
    const auto blob = Blob(*searcher, ReadFile(Media("grace_hopper.jpg")));
    ASSERT_EQ(blob.size(), 528u);
    // Losing the last byte makes the archive read run out of data.
    auto truncated = blob;
    truncated.pop_back();
    auto flipped = blob;
    flipped[200] ^= 0x10;  // a value byte: the checksum no longer fits
    auto wrongVersion = blob;
    // The "other model" case; like every other tampered blob except the short or empty ones, it is
    // expected to end in a signature error.
    wrongVersion[4] = 58;
    // Filler of the right length that was never written as a descriptor.
    const std::vector<uint8_t> foreign(blob.size(), 0x5a);
    const std::vector<uint8_t> empty;

    // References into the blobs above; the cases live only inside this test, while those vectors
    // are alive.
    struct Case {
        const char* name;
        const std::vector<uint8_t>& left;
        const std::vector<uint8_t>& right;
        const char* text;
    };
    const Case cases[] = {
        {"truncated left", truncated, blob, "Failed to deserialize lDescriptor instance. what: Error during archive reading"},
        {"empty left", empty, blob, "Failed to deserialize lDescriptor instance. what: Error during archive reading"},
        {"flipped left", flipped, blob, "Failed to deserialize lDescriptor instance. what: Signature error"},
        {"other model left", wrongVersion, blob, "Failed to deserialize lDescriptor instance. what: Signature error"},
        {"foreign left", foreign, blob, "Failed to deserialize lDescriptor instance. what: Signature error"},
        {"truncated right", blob, truncated, "Failed to deserialize rDescriptor instance. what: Error during archive reading"},
        {"flipped right", blob, flipped, "Failed to deserialize rDescriptor instance. what: Signature error"},
        {"both damaged", foreign, flipped, "Failed to deserialize lDescriptor instance. what: Signature error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Each case must throw std::runtime_error with the exact text; a call that returns
            // counts as a failure.
            searcher->CompareDescriptors(c.left.data(), c.right.data(), static_cast<uint32_t>(c.left.size()),
                                         static_cast<uint32_t>(c.right.size()));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // Each side is read with its own length: bytes after a whole descriptor are not looked at.
    auto longer = blob;
    // Sixteen extra bytes after a whole blob; with its longer length passed, the score must still
    // be that of identical descriptors.
    longer.resize(blob.size() + 16, 0xee);
    EXPECT_GT(Similarity(*searcher, blob, longer), 0.99f);
    // The refused comparisons threw and wrote nothing to the log.
    EXPECT_TRUE(logger.Entries().empty());
}

TEST_F(SearcherPhotos, DescriptorOutlivesItsSearcher) {
    // No logger is passed here, so this test checks nothing in the log.
    auto searcher = MakeSearcher();
    const auto image = ReadFile(Media("grace_hopper_512x512.jpg"));
    auto [code, descriptor] = searcher->GetDescriptor(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_EQ(code, ZEL8::ENotError);
    ASSERT_NE(descriptor, nullptr);
    const auto before = Blob(*searcher, image);
    // Per the comment on this line, dropping the last searcher lets the engine set go; the
    // descriptor is still held and must stay writable.
    searcher.reset();  // the last searcher: the engine set goes

    std::vector<uint8_t> after(descriptor->Size());
    // Write must succeed and give the same bytes as the blob taken before the reset.
    ASSERT_TRUE(descriptor->Write(after.data()));
    EXPECT_EQ(after, before);
    descriptor.reset();

    // A fresh searcher must read bytes written after its predecessor was gone and score them as
    // identical.
    auto next = MakeSearcher();
    EXPECT_GT(Similarity(*next, after, before), 0.99f);
}

TEST_F(SearcherPhotos, SearchersOnSeveralThreadsAgree) {
    auto shared = MakeSearcher(&logger);
    const std::vector<std::vector<uint8_t>> images = {ReadFile(Media("grace_hopper.jpg")),
                                                      ReadFile(Media("grace_hopper_512x512.jpg")),
                                                      ReadFile(Media("astronaut.png"))};
    std::vector<std::vector<uint8_t>> reference;
    // Blobs and a score from a single thread, computed before any thread starts, serve as the
    // expected results.
    for (const auto& image : images) reference.push_back(Blob(*shared, image));
    const float referenceSame = Similarity(*shared, reference[0], reference[1]);

    constexpr int kThreads = 4;
    std::vector<std::vector<std::vector<uint8_t>>> got(kThreads);
    // Starts at -1 so that a thread whose comparison failed is still caught by the equality check
    // after the join.
    std::vector<float> same(kThreads, -1.f);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Half use the shared searcher, half one of their own.
            std::unique_ptr<VAZiridor::Searcher> own = t % 2 == 0 ? MakeSearcher() : nullptr;
            VAZiridor::Searcher& searcher = own ? *own : *shared;
            for (size_t i = 0; i < images.size(); ++i) {
                // Each thread starts at a different image, so the same image is in work on several
                // threads at once; for t = 1 the order is images 1, 2, 0.
                const auto& image = images[(i + t) % images.size()];
                auto [code, descriptor] = searcher.GetDescriptor(image.data(), static_cast<uint32_t>(image.size()));
                // An empty vector stands for a missing descriptor, which then fails the comparison
                // with the reference blob.
                std::vector<uint8_t> bytes(descriptor ? descriptor->Size() : 0);
                if (descriptor) descriptor->Write(bytes.data());
                // got[t] and same[t] belong to thread t alone, and they are read only after every
                // join, so no lock is needed.
                got[t].push_back(std::move(bytes));
            }
            auto [code, value] = searcher.CompareDescriptors(reference[0].data(), reference[1].data(),
                                                             static_cast<uint32_t>(reference[0].size()),
                                                             static_cast<uint32_t>(reference[1].size()));
            if (code == ZEL8::ENotError) same[t] = value;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < images.size(); ++i) {
            // The same rotation as inside the thread maps the thread's slot i back to its image.
            EXPECT_EQ(got[t][i], reference[(i + t) % images.size()]) << "thread " << t << " image " << i;
        }
        EXPECT_EQ(same[t], referenceSame) << "thread " << t;
    }
}

// Comparisons keep no lock and no per-call settings look-up: many threads at
// once get what one thread gets, and a damaged blob is refused on every call,
// also after many good ones.
TEST_F(SearcherPhotos, ComparisonsFromManyThreadsMatchOneThread) {
    auto searcher = MakeSearcher(&logger);
    const std::vector<std::vector<uint8_t>> blobs = {Blob(*searcher, ReadFile(Media("grace_hopper.jpg"))),
                                                     Blob(*searcher, ReadFile(Media("grace_hopper_512x512.jpg"))),
                                                     Blob(*searcher, ReadFile(Media("astronaut.png")))};
    for (const auto& blob : blobs) ASSERT_FALSE(blob.empty());
    auto damaged = blobs[1];
    // One flipped bit in a copy of the second blob, which should make that blob fail its signature
    // check.
    damaged[100] ^= 0x01;
    std::vector<float> reference;
    for (const auto& a : blobs)
        for (const auto& b : blobs) reference.push_back(Similarity(*searcher, a, b));

    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<int> accepted(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t i = 0; i < blobs.size(); ++i) {
                    for (size_t j = 0; j < blobs.size(); ++j) {
                        const auto [code, value] = searcher->CompareDescriptors(
                            blobs[i].data(), blobs[j].data(), static_cast<uint32_t>(blobs[i].size()),
                            static_cast<uint32_t>(blobs[j].size()));
                        // A thrown exception would escape the thread, so only the code and an
                        // exact float match are counted; any difference from the single-thread
                        // score is a mismatch.
                        if (code != ZEL8::ENotError || value != reference[i * blobs.size() + j]) ++mismatches[t];
                    }
                }
                try {
                    searcher->CompareDescriptors(blobs[0].data(), damaged.data(),
                                                 static_cast<uint32_t>(blobs[0].size()),
                                                 static_cast<uint32_t>(damaged.size()));
                    // Reached only if the damaged comparison returned instead of throwing; the
                    // catch below swallows the expected refusal.
                    ++accepted[t];
                } catch (const std::runtime_error&) {
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
        EXPECT_EQ(accepted[t], 0) << "thread " << t << ": a damaged blob was compared";
    }
}

}  // namespace
