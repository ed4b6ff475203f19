// The searcher over a scripted SDK: what each failing step gives the caller
// (result code and log entry, or exception and no entry), what the detector
// is handed for undecodable, oversized or four-ink (CMYK, YCCK) images, and
// comparison failures.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include "CmykJpeg.h"
#include "SearchFixture.h"

namespace {

using searchfakes::Answer;
using searchfakes::Script;
using testing::ElementsAre;

// Drives the searcher over a scripted fake SDK and checks what each failure gives the caller.
// Failures in detection give a result code with one log entry, later steps an exception with no
// entry, and comparison steps an exception text. The tests also check what image the detector is
// handed for decodable, undecodable, oversized and four-ink JPEG input. The helpers at the top
// build inputs: small solid PNGs, bare PNG headers, JPEGs with damaged Huffman segments, a varied
// test card, and JPEGs cut at their first scan. Each test arranges the fake's Script through Edit,
// runs the searcher, then reads what the fake recorded through Current; Edit is called after the
// searcher is built wherever construction might touch the script.
std::vector<uint8_t> Png(int width, int height) {
    std::vector<uint8_t> bytes;
    cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar(30, 60, 90)), bytes);
    return bytes;
}

// The first bytes of a PNG whose header announces width x height; no pixels follow.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
    // The standard PNG signature followed by the length and type of the IHDR chunk; the width and
    // height are appended next.
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height}) {
        // Big-endian, most significant byte first: a width of 64 is written as 0, 0, 0, 64.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    }
    for (uint8_t b : {8, 2, 0, 0, 0}) bytes.push_back(b);  // 8-bit RGB, no interlace
    for (int i = 0; i < 4; ++i) bytes.push_back(0);      // checksum (not checked by the decoder)
    return bytes;
}

// A JPEG whose first Huffman table lists 16 x 255 codes (a table holds 256).
std::vector<uint8_t> JpegWithOversizedHuffmanTable() {
    std::vector<uint8_t> bytes;
    cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(30, 60, 90)), bytes);
    // The bound keeps i + 20, the last count byte written, inside the buffer; the search starts
    // past the two-byte start marker.
    for (size_t i = 2; i + 21 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC4) {
            // Past the FF C4 marker, the two length bytes and the class/id byte lie the 16 code
            // counts; setting all of them to 255 claims 16 x 255 = 4080 codes.
            for (size_t k = 0; k < 16; ++k) bytes[i + 5 + k] = 0xFF;
            break;
        }
    }
    return bytes;
}

// A JPEG whose first Huffman segment claims two bytes more than its table:
// stb_image would read a second table there, whose 255 first count lies inside
// the segment and whose other counts are the next segment's bytes.
std::vector<uint8_t> JpegWithHuffmanCountsRunningPastTheirSegment() {
    std::vector<uint8_t> bytes;
    cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(30, 60, 90)), bytes);
    // The search starts past the start marker, and the bound keeps both length bytes inside the
    // buffer.
    for (size_t i = 2; i + 4 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC4) {
            // A JPEG segment length counts its own two bytes, so the segment ends at i + 2 +
            // length, where the two extra bytes are inserted.
            const size_t length = (static_cast<size_t>(bytes[i + 2]) << 8) | bytes[i + 3];
            const uint8_t header[] = {0x00, 0xFF};  // DC table 0, first count 255
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(i + 2 + length), header, header + 2);
            // The length is raised by 2 to cover the inserted bytes; a length of 0x001F, for
            // example, becomes 0x0021.
            bytes[i + 2] = static_cast<uint8_t>((length + 2) >> 8);
            bytes[i + 3] = static_cast<uint8_t>(length + 2);
            break;
        }
    }
    return bytes;
}

// Hues, greys and darks, with no two neighbours alike.
cv::Mat TestCard(int width, int height) {
    cv::Mat hsv(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Hue runs over OpenCV's 0..179 range from left to right and saturation falls from 255
            // at the top; value cycles over 40..255 so that neighbouring pixels differ. At x = 0,
            // y = 0 the pixel is (0, 255, 40).
            hsv.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x * 180 / width),
                                                static_cast<uint8_t>(255 - y * 255 / height),
                                                static_cast<uint8_t>(40 + (x * 37 + y * 91) % 216));
        }
    }
    cv::Mat bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    return bgr;
}

// The JPEG cut where its first scan begins: whole header, no pixels.
std::vector<uint8_t> CutAtTheScan(std::vector<uint8_t> jpeg) {
    // The search starts past the start marker; the first FF DA ends the header, and a JPEG without
    // one is returned unchanged.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            jpeg.resize(i);
            break;
        }
    }
    return jpeg;
}

class Searcher : public searchtest::FakeSdkFixture {
protected:
    // Every log entry is expected to be an error from GetDescriptor; an entry that breaks this
    // records a test failure but is still returned.
    std::vector<TestHost::LogEntry> Errors() const {
        std::vector<TestHost::LogEntry> errors;
        for (const auto& e : logger.Entries()) {
            EXPECT_EQ(e.level, ZEL8::LOG_ERROR) << e.text;
            EXPECT_EQ(e.function, "GetDescriptor") << e.text;
            errors.push_back(e);
        }
        return errors;
    }
    std::vector<std::string> ErrorTexts() const {
        std::vector<std::string> texts;
        for (const auto& e : Errors()) texts.push_back(e.text);
        return texts;
    }

    TestHost::Logger logger{ZEL8::LOG_DEBUG};
};

// One case for SearcherStep: the script change that makes one step fail, and what the caller
// should get back.
struct FailedStep {
    const char* name;
    void (*script)(Script&);
    // Compared against ZEL8::ENotError: that value selects the branch that expects an exception.
    ZEL8::TErrorCode code;  // 0: the call throws
    const char* text;       // the log entry, or the exception's text
};

class SearcherStep : public Searcher, public testing::WithParamInterface<FailedStep> {};

TEST_P(SearcherStep, GivesItsCodeOrException) {
    const FailedStep& c = GetParam();
    auto searcher = MakeSearcher(&logger);
    // The script is changed after the searcher is built, so only the GetDescriptor call meets the
    // failure.
    Edit(c.script);
    const auto image = Png(16, 12);
    if (c.code != ZEL8::ENotError) {
        auto [code, descriptor] = searcher->GetDescriptor(image.data(), static_cast<uint32_t>(image.size()));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(descriptor, nullptr);
        EXPECT_THAT(ErrorTexts(), ElementsAre(c.text));
    } else {
        try {
            searcher->GetDescriptor(image.data(), static_cast<uint32_t>(image.size()));
            FAIL() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        // A failure that throws must leave the log empty; logging such failures is left to whoever
        // catches.
        EXPECT_TRUE(logger.Entries().empty()) << "exceptions are not logged here";
    }
    // The searcher stays usable.
    Edit([](Script& s) {
        // A default Script supplies the values of the failure switches; copying them back and
        // clearing the descriptor answers leaves everything else the fake recorded untouched.
        searchfakes::Script fresh;
        s.detectError = fresh.detectError;
        s.faceValid = fresh.faceValid;
        s.landmarks = fresh.landmarks;
        s.transformationValid = fresh.transformationValid;
        s.warpError = fresh.warpError;
        s.extractError = fresh.extractError;
        s.descriptors.clear();
    });
    // After any failure, whether a code or an exception, the same searcher must succeed on the
    // next call.
    EXPECT_EQ(searcher->GetDescriptor(image.data(), static_cast<uint32_t>(image.size())).first, ZEL8::ENotError);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, SearcherStep,
    testing::Values(
        FailedStep{"DetectorError", [](Script& s) { s.detectError = fsdk::FSDKError::InvalidImage; },
                   ZEL8::ESensorBundleObjectNotFound, "Couldn't find a face on the given image. what: Invalid image"},
        FailedStep{"NoValidFace", [](Script& s) { s.faceValid = false; }, ZEL8::ESensorBundleObjectNotFound,
                   "Invalid result for face detection from an image."},
        FailedStep{"NoLandmarks", [](Script& s) { s.landmarks = false; }, ZEL8::ENotError, "bad_optional_access"},
        FailedStep{"NoTransformation", [](Script& s) { s.transformationValid = false; }, ZEL8::ENotError,
                   "Failed to get transformation."},
        FailedStep{"WarpError", [](Script& s) { s.warpError = fsdk::FSDKError::InvalidTransformation; },
                   ZEL8::ENotError, "Failed to get warped image. What: Invalid transformation"},
        FailedStep{"DescriptorError", [](Script& s) { s.descriptors = {Answer::Error}; }, ZEL8::ENotError,
                   "Failed to create descriptor instance. What: Invalid descriptor"},
        FailedStep{"DescriptorNull", [](Script& s) { s.descriptors = {Answer::Null}; }, ZEL8::ENotError,
                   "Failed to create descriptor instance."},
        FailedStep{"ExtractionError", [](Script& s) { s.extractError = fsdk::FSDKError::InvalidImage; },
                   ZEL8::ENotError, "Failed to extract desc. What: Invalid image"}),
    [](const testing::TestParamInfo<FailedStep>& info) { return std::string(info.param.name); });

TEST_F(Searcher, LogsOnlyWhenTheLoggerAsksForErrors) {
    Edit([](Script& s) { s.faceValid = false; });
    const auto image = Png(16, 12);
    // Three levels: below, at and above LOG_ERROR. The error is kept only at the first two.
    for (int level : {int{ZEL8::LOG_DEBUG}, int{ZEL8::LOG_ERROR}, ZEL8::LOG_ERROR + 1}) {
        SCOPED_TRACE("logger level " + std::to_string(level));
        logger.SetLevel(level);
        logger.Clear();
        // A new searcher for each level, built after the level is set.
        auto searcher = MakeSearcher(&logger);
        EXPECT_EQ(searcher->GetDescriptor(image.data(), static_cast<uint32_t>(image.size())).first,
                  ZEL8::ESensorBundleObjectNotFound);
        EXPECT_EQ(logger.Entries().size(), level <= ZEL8::LOG_ERROR ? 1u : 0u);
    }
    // A searcher built with no logger must still return the not-found code and must not fail
    // because it has no place to log.
    auto silent = MakeSearcher(nullptr);
    EXPECT_EQ(silent->GetDescriptor(image.data(), static_cast<uint32_t>(image.size())).first,
              ZEL8::ESensorBundleObjectNotFound);
}

TEST_F(Searcher, DecodedPixelsReachTheDetectorWholeImage) {
    auto searcher = MakeSearcher(&logger);
    const auto image = Png(21, 13);
    auto [code, descriptor] = searcher->GetDescriptor(image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_EQ(code, ZEL8::ENotError);
    ASSERT_NE(descriptor, nullptr);
    // The fake's descriptors are 4 bytes, not the real SDK's size.
    EXPECT_EQ(descriptor->Size(), 4u);
    const Script s = Current();
    EXPECT_EQ(s.detectedImageSize, fsdk::Size(21, 13));
    EXPECT_TRUE(s.detectedImageHadPixels);
    // An odd 21x13 size, with the searched rectangle covering the whole image from the origin.
    EXPECT_EQ(s.detectedRect, fsdk::Rect(0, 0, 21, 13));
    EXPECT_EQ(s.detectedType, static_cast<uint32_t>(fsdk::DT_LANDMARKS5));
    EXPECT_TRUE(logger.Entries().empty());
}

struct Undecodable {
    const char* name;
    std::vector<uint8_t> bytes;
    // Passes a null pointer with a non-zero length instead of the vector's data.
    bool nullData;
};

class SearcherUndecodable : public Searcher, public testing::WithParamInterface<Undecodable> {};

TEST_P(SearcherUndecodable, ReachesTheDetectorWithoutPixels) {
    const Undecodable& c = GetParam();
    // The SDK's detector refuses an image without pixels.
    Edit([](Script& s) { s.detectError = fsdk::FSDKError::InvalidImage; });
    auto searcher = MakeSearcher(&logger);
    auto [code, descriptor] =
        searcher->GetDescriptor(c.nullData ? nullptr : c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(code, ZEL8::ESensorBundleObjectNotFound);
    EXPECT_EQ(descriptor, nullptr);
    EXPECT_THAT(ErrorTexts(), ElementsAre("Failed to decode image.",
                                          "Couldn't find a face on the given image. what: Invalid image"));
    const Script s = Current();
    // Decoding failed, yet the detector is still called once, with a 0x0 image and an empty
    // rectangle, and its refusal supplies the second log entry.
    EXPECT_EQ(s.detectCalls, 1);
    EXPECT_FALSE(s.detectedImageHadPixels);
    EXPECT_EQ(s.detectedImageSize, fsdk::Size(0, 0));
    EXPECT_EQ(s.detectedRect, fsdk::Rect(0, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SearcherUndecodable,
    testing::Values(Undecodable{"Empty", {}, false}, Undecodable{"Text", {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'}, false},
                    Undecodable{"NullWithLength", {1, 2, 3, 4}, true},
                    Undecodable{"PngHeaderWithoutPixels", PngHeaderOnly(64, 48), false},
                    // 72 megapixels announced: refused from the header alone.
                    Undecodable{"HugeAnnouncedSize", PngHeaderOnly(9000, 8000), false},
                    // stb_image would write past its tables on these two.
                    Undecodable{"JpegHuffmanTableTooLong", JpegWithOversizedHuffmanTable(), false},
                    Undecodable{"JpegHuffmanCountsPastTheirSegment", JpegWithHuffmanCountsRunningPastTheirSegment(),
                                false},
                    // stb_image would skip the fill byte and take it for a JPEG.
                    Undecodable{"JpegBehindAFillByte", [] {
                                    auto jpeg = JpegWithHuffmanCountsRunningPastTheirSegment();
                                    // A leading FF before the real start marker, in front of the
                                    // already damaged JPEG.
                                    jpeg.insert(jpeg.begin(), 0xFF);
                                    return jpeg;
                                }(), false},
                    Undecodable{"YcckHeaderWithoutScan",
                                CutAtTheScan(searchtest::YcckJpeg(TestCard(32, 32), TJSAMP_420)), false},
                    Undecodable{"TruncatedPng", [] {
                                    auto png = Png(32, 32);
                                    // Half of a valid PNG: the header is whole but the image data
                                    // stops partway.
                                    png.resize(png.size() / 2);
                                    return png;
                                }(), false}),
    [](const testing::TestParamInfo<Undecodable>& info) { return std::string(info.param.name); });

TEST_F(Searcher, ImagesAboveThePixelLimitAreNotDecoded) {
    // Built directly with a limit of 100 pixels rather than through MakeSearcher.
    VAZiridor::Searcher searcher(&logger, m_install.string().c_str(), 100);
    // The detector always fails here; only whether it received pixels, and their size, is checked.
    Edit([](Script& s) { s.detectError = fsdk::FSDKError::InvalidImage; });

    // 10 x 10 = 100 pixels, exactly the limit, so the limit itself is still allowed.
    const auto atLimit = Png(10, 10);
    searcher.GetDescriptor(atLimit.data(), static_cast<uint32_t>(atLimit.size()));
    EXPECT_TRUE(Current().detectedImageHadPixels);
    EXPECT_EQ(Current().detectedImageSize, fsdk::Size(10, 10));
    EXPECT_FALSE(logger.Contains("Failed to decode image."));

    // 11 x 10 = 110 pixels, one row over, so the image is not decoded and the call ends as not
    // found.
    const auto above = Png(11, 10);
    EXPECT_EQ(searcher.GetDescriptor(above.data(), static_cast<uint32_t>(above.size())).first,
              ZEL8::ESensorBundleObjectNotFound);
    EXPECT_FALSE(Current().detectedImageHadPixels);
    EXPECT_TRUE(logger.Contains(ZEL8::LOG_ERROR, "Failed to decode image."));

    // JPEGs take another decoder, and those in four inks a larger buffer; the limit is the same.
    using Encode = std::vector<uint8_t> (*)(const cv::Mat&);
    const std::pair<const char*, Encode> jpegs[] = {
        {"rgb",
         [](const cv::Mat& bgr) {
             std::vector<uint8_t> jpeg;
             cv::imencode(".jpg", bgr, jpeg);
             return jpeg;
         }},
        {"ycck", [](const cv::Mat& bgr) { return searchtest::YcckJpeg(bgr, TJSAMP_420); }},
        {"cmyk", [](const cv::Mat& bgr) { return searchtest::CmykJpeg(bgr, false); }}};
    for (const auto& [name, encode] : jpegs) {
        for (const auto& [size, decoded] : {std::pair{cv::Size(10, 10), true}, std::pair{cv::Size(11, 10), false}}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            const auto jpeg = encode(cv::Mat(size, CV_8UC3, cv::Scalar(30, 60, 90)));
            // Reset before each call so that a true left over from an earlier call cannot make a
            // refused image pass.
            Edit([](Script& s) { s.detectedImageHadPixels = false; });
            searcher.GetDescriptor(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
            EXPECT_EQ(Current().detectedImageHadPixels, decoded);
            if (decoded) {
                EXPECT_EQ(Current().detectedImageSize, fsdk::Size(10, 10));
            }
        }
    }

    // The limit used when none is passed, as HugeAnnouncedSize relies on.
    EXPECT_EQ(VAZiridor::Searcher::kDefaultMaxImagePixels, 64'000'000u);
}

// JPEGs in four inks, as print workflows write them (inverted, Adobe marker).
struct InkJpeg {
    const char* name;
    std::vector<uint8_t> (*encode)(const cv::Mat& bgr);
};

// Runs ReachesTheDetectorAsOpenCvReadsIt once for each four-ink encoder in the Inks instantiation.
class SearcherInkJpeg : public Searcher, public testing::WithParamInterface<InkJpeg> {};

// The detector gets RGB rows as OpenCV's imgcodecs reads the same file (it
// takes four-ink JPEGs for inverted CMYK too); odd sizes cut through blocks.
TEST_P(SearcherInkJpeg, ReachesTheDetectorAsOpenCvReadsIt) {
    auto searcher = MakeSearcher(&logger);
    // 21 x 13 does not divide into 8- or 16-pixel blocks, so partial blocks at the right and
    // bottom edges are decoded too.
    const auto jpeg = GetParam().encode(TestCard(21, 13));
    auto [code, descriptor] = searcher->GetDescriptor(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    EXPECT_EQ(code, ZEL8::ENotError);
    EXPECT_NE(descriptor, nullptr);
    EXPECT_TRUE(logger.Entries().empty()) << testing::PrintToString(ErrorTexts());

    cv::Mat reference;
    // OpenCV decodes the same bytes to BGR; converting to RGB matches the order the detector
    // receives.
    cv::cvtColor(cv::imdecode(jpeg, cv::IMREAD_COLOR), reference, cv::COLOR_BGR2RGB);
    const Script s = Current();
    ASSERT_EQ(s.detectedImageSize, fsdk::Size(21, 13));
    // 21 x 13 x 3 = 819 bytes of packed RGB rows.
    ASSERT_EQ(s.detectedPixels.size(), reference.total() * 3);
    // Wraps the recorded bytes without copying; the cast only satisfies the Mat constructor, and
    // the Mat is only read.
    const cv::Mat got(13, 21, CV_8UC3, const_cast<uint8_t*>(s.detectedPixels.data()));
    // No channel of any pixel may differ by more than 2 from OpenCV's reading, which allows for
    // rounding in the colour conversion.
    EXPECT_LE(cv::norm(got, reference, cv::NORM_INF), 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Inks, SearcherInkJpeg,
    testing::Values(InkJpeg{"Ycck420", [](const cv::Mat& bgr) { return searchtest::YcckJpeg(bgr, TJSAMP_420); }},
                    InkJpeg{"Ycck444", [](const cv::Mat& bgr) { return searchtest::YcckJpeg(bgr, TJSAMP_444); }},
                    InkJpeg{"Cmyk", [](const cv::Mat& bgr) { return searchtest::CmykJpeg(bgr, false); }},
                    InkJpeg{"CmykProgressive", [](const cv::Mat& bgr) { return searchtest::CmykJpeg(bgr, true); }}),
    [](const testing::TestParamInfo<InkJpeg>& info) { return std::string(info.param.name); });

// Cut inside its scan, a four-ink JPEG is read as far as it goes, like an RGB one.
TEST_F(Searcher, InkJpegCutInItsScanKeepsWhatCameBefore) {
    auto searcher = MakeSearcher(&logger);
    const InkJpeg baseline[] = {{"ycck", [](const cv::Mat& bgr) { return searchtest::YcckJpeg(bgr, TJSAMP_420); }},
                                {"cmyk", [](const cv::Mat& bgr) { return searchtest::CmykJpeg(bgr, false); }}};
    for (const InkJpeg& c : baseline) {
        SCOPED_TRACE(c.name);
        const auto whole = c.encode(TestCard(64, 48));
        searcher->GetDescriptor(whole.data(), static_cast<uint32_t>(whole.size()));
        const Script complete = Current();
        ASSERT_EQ(complete.detectedPixels.size(), 64u * 48u * 3u);

        // The header length tells where the scan data begins, and the cut keeps the header plus
        // half of the data after it.
        const size_t scan = CutAtTheScan(whole).size();
        const std::vector<uint8_t> cut(whole.begin(),
                                       whole.begin() + static_cast<std::ptrdiff_t>(scan + (whole.size() - scan) / 2));
        auto [code, descriptor] = searcher->GetDescriptor(cut.data(), static_cast<uint32_t>(cut.size()));
        EXPECT_EQ(code, ZEL8::ENotError);
        const Script s = Current();
        // The cut file still yields a full 64 x 48 image, not a smaller one or a failure.
        EXPECT_EQ(s.detectedImageSize, fsdk::Size(64, 48));
        ASSERT_EQ(s.detectedPixels.size(), complete.detectedPixels.size());
        // The first row of blocks lies before the cut.
        const auto firstBlocks = static_cast<std::ptrdiff_t>(64 * 8 * 3);
        EXPECT_TRUE(std::equal(s.detectedPixels.begin(), s.detectedPixels.begin() + firstBlocks,
                               complete.detectedPixels.begin()));
        // The rest must differ, which shows the cut actually removed image data.
        EXPECT_NE(s.detectedPixels, complete.detectedPixels);
    }
}

TEST_F(Searcher, ComparesLoadedDescriptors) {
    auto searcher = MakeSearcher(&logger);
    // The fake accepts these four bytes as a blob; comparing it with itself gives the fake's fixed
    // score of 0.75.
    const uint8_t blob[] = {'F', 'A', 'K', 'E'};
    auto [code, similarity] = searcher->CompareDescriptors(blob, blob, 4, 4);
    EXPECT_EQ(code, ZEL8::ENotError);
    EXPECT_FLOAT_EQ(similarity, 0.75f);
    EXPECT_TRUE(logger.Entries().empty());
}

// One case for SearcherComparison; left or right may be null to pass a null pointer with the
// length of 4 used for every case.
struct FailedComparison {
    const char* name;
    void (*script)(Script&);
    const char* left;
    const char* right;
    const char* text;
};

class SearcherComparison : public Searcher, public testing::WithParamInterface<FailedComparison> {};

TEST_P(SearcherComparison, ThrowsItsText) {
    const FailedComparison& c = GetParam();
    auto searcher = MakeSearcher(&logger);
    Edit(c.script);
    const auto* left = reinterpret_cast<const uint8_t*>(c.left);
    const auto* right = reinterpret_cast<const uint8_t*>(c.right);
    try {
        searcher->CompareDescriptors(left, right, 4, 4);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.text);
    }
    // Comparison failures surface only as exceptions and leave the log empty.
    EXPECT_TRUE(logger.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, SearcherComparison,
    testing::Values(
        FailedComparison{"LeftDescriptorError", [](Script& s) { s.descriptors = {Answer::Error}; }, "FAKE", "FAKE",
                         "Failed to create descriptor instance. what: Invalid descriptor"},
        FailedComparison{"LeftDescriptorNull", [](Script& s) { s.descriptors = {Answer::Null}; }, "FAKE", "FAKE",
                         "Failed to create descriptor instance."},
        FailedComparison{"RightDescriptorError", [](Script& s) { s.descriptors = {Answer::Object, Answer::Error}; },
                         "FAKE", "FAKE", "Failed to create sdk's descriptor instance. what: Invalid descriptor"},
        FailedComparison{"RightDescriptorNull", [](Script& s) { s.descriptors = {Answer::Object, Answer::Null}; },
                         "FAKE", "FAKE", "Failed to create descriptor instance."},
        FailedComparison{"LeftForeign", [](Script&) {}, "ABCD", "FAKE",
                         "Failed to deserialize lDescriptor instance. what: Signature error"},
        FailedComparison{"RightForeign", [](Script&) {}, "FAKE", "ABCD",
                         "Failed to deserialize rDescriptor instance. what: Signature error"},
        FailedComparison{"LeftNull", [](Script&) {}, nullptr, "FAKE",
                         "Failed to deserialize lDescriptor instance. what: Error during archive reading"},
        FailedComparison{"RightNull", [](Script&) {}, "FAKE", nullptr,
                         "Failed to deserialize rDescriptor instance. what: Error during archive reading"},
        FailedComparison{"MatchError", [](Script& s) { s.matchError = fsdk::FSDKError::IncompatibleDescriptors; },
                         "FAKE", "FAKE", "Failed to match descriptors. what: Incompatible descriptors"}),
    [](const testing::TestParamInfo<FailedComparison>& info) { return std::string(info.param.name); });

TEST_F(Searcher, NullInstallPathIsRefused) {
    EXPECT_THROW(VAZiridor::Searcher(nullptr, nullptr), std::invalid_argument);
    // faceEnginesMade is guarded by the fixture's mutex, so it is read under that lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The null install path is refused before any face engine is created.
    EXPECT_EQ(faceEnginesMade, 0);
}

}  // namespace
