// The per-face estimations over the scripted SDK: what reaches the SDK, how
// its answers convert, and one log entry with a neutral value per failure.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FakeSdk.h"
#include "Observer.h"
#include "ObserverFixture.h"
#include "TypesImpl.h"

namespace observertest {
namespace {

using namespace ZEL8::Analytics;

// Builds a real Observer over the scripted SDK; tests set fields on the shared script through S()
// to choose what each SDK call answers.
class EstimationsTest : public ::testing::Test {
protected:
    // Each observer gets a 640x480 frame size and a 320x240 area; only the logger differs between
    // tests, and null means no logger at all.
    std::unique_ptr<VAZiridor::Observer> Make(ZEL8::ILogger* logger) {
        VAZiridor::Configurations config = MakeConfig(m_install.Path(), {640, 480}, {0, 0, 320, 240});
        config.logger = logger;
        return std::make_unique<VAZiridor::Observer>(config);
    }

    // The script is one shared object reached through TheScript, so fields set after Make still
    // decide what the observer's next SDK call returns.
    fakesdk::Script& S() { return fakesdk::TheScript(); }

    fakesdk::Installed m_sdk;
    InstallFolder m_install;
    VAZiridor::Image m_frame{fsdk::Image(320, 240, fsdk::Format::R8G8B8)};
    // The warp is 250x250, the size the quality and pose tests expect the SDK to receive as a
    // whole-image detection.
    VAZiridor::Image m_warp{fsdk::Image(250, 250, fsdk::Format::R8G8B8)};
};

// GetWarp passes the SDK exactly one detection: the tracklet's rectangle and score, with the
// frame's 320x240 as the image size, and it logs nothing.
TEST_F(EstimationsTest, WarpAsksForOneFaceOfTheTrackletOnTheFrameImage) {
    TestHost::Logger logger;
    auto observer = Make(&logger);
    VAZiridor::Tracklet tracklet{3, {40, 30, 100, 120}, 0.8f, true};
    std::unique_ptr<VAZiridor::IImage> warp = observer->GetWarp(&m_frame, tracklet);
    ASSERT_TRUE(warp);
    EXPECT_TRUE(warp->IsValid());
    EXPECT_EQ(warp->Size().width, 250);
    ASSERT_EQ(S().landmarkDetections.size(), 1u);
    const fsdk::Detection& d = S().landmarkDetections[0];
    EXPECT_EQ(d.m_rect, fsdk::FloatRect(40.f, 30.f, 100.f, 120.f));
    EXPECT_EQ(d.m_w, 320);
    EXPECT_EQ(d.m_h, 240);
    EXPECT_FLOAT_EQ(d.m_score, 0.8f);
    EXPECT_EQ(logger.Size(), 0u);
}

// Quality and head pose both run on a detection that covers the whole 250x250 warp with score 1;
// angles are truncated toward zero, so 12.9 gives 12, -12.9 gives -12 and 0.99 gives 0.
TEST_F(EstimationsTest, QualityAndHeadPoseSeeTheWholeWarp) {
    auto observer = Make(nullptr);
    S().qualityValue = 0.42f;
    S().angles.pitch = 12.9f;
    S().angles.yaw = -12.9f;
    S().angles.roll = 0.99f;
    EXPECT_FLOAT_EQ(observer->GetImageQuality(&m_warp), 0.42f);
    const VAZiridor::HeadPose pose = observer->GetHeadPose(&m_warp);
    EXPECT_TRUE(pose.valid);
    EXPECT_EQ(pose.pitch, 12);
    EXPECT_EQ(pose.yaw, -12);
    EXPECT_EQ(pose.roll, 0);
    for (const auto& seen : {S().qualityDetections, S().headPoseDetections}) {
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].m_rect, fsdk::FloatRect(0.f, 0.f, 250.f, 250.f));
        EXPECT_EQ(seen[0].m_w, 250);
        EXPECT_EQ(seen[0].m_h, 250);
        EXPECT_FLOAT_EQ(seen[0].m_score, 1.0f);
    }
}

// All-zero angles still give a valid pose, so validity does not depend on the angle values.
TEST_F(EstimationsTest, ZeroAnglesAreStillAValidPose) {
    auto observer = Make(nullptr);
    const VAZiridor::HeadPose pose = observer->GetHeadPose(&m_warp);
    EXPECT_TRUE(pose.valid);
    EXPECT_EQ(pose.pitch, 0);
}

// Angles that cannot be converted to int32 make the pose invalid, with one
// error, instead of undefined behaviour.
struct BadAngleCase {
    const char* name;
    float pitch;
    float yaw;
    float roll;
};

class BadHeadPose : public EstimationsTest, public testing::WithParamInterface<BadAngleCase> {};

// A single angle that is NaN, infinite or outside int32 zeroes all three angles, clears valid and
// writes exactly one error.
TEST_P(BadHeadPose, IsInvalidWithOneError) {
    const BadAngleCase& c = GetParam();
    TestHost::Logger logger;
    auto observer = Make(&logger);
    S().angles.pitch = c.pitch;
    S().angles.yaw = c.yaw;
    S().angles.roll = c.roll;
    const VAZiridor::HeadPose pose = observer->GetHeadPose(&m_warp);
    EXPECT_FALSE(pose.valid);
    EXPECT_EQ(pose.pitch, 0);
    EXPECT_EQ(pose.yaw, 0);
    EXPECT_EQ(pose.roll, 0);
    EXPECT_EQ(logger.Size(), 1u);
    EXPECT_TRUE(logger.Contains(ZEL8::LOG_ERROR, "Failed to estimate head pose. What: angles out of range"));
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// 3.0e9 lies above INT32_MAX (2147483647) and -2.2e9 below INT32_MIN (-2147483648), so both must
// be refused.
INSTANTIATE_TEST_SUITE_P(Angles, BadHeadPose,
                         testing::Values(BadAngleCase{"NaNPitch", kNaN, 0.f, 0.f},
                                         BadAngleCase{"InfiniteYaw", 0.f, kInf, 0.f},
                                         BadAngleCase{"MinusInfiniteRoll", 0.f, 0.f, -kInf},
                                         BadAngleCase{"YawAboveInt32", 0.f, 3.0e9f, 0.f},
                                         BadAngleCase{"RollBelowInt32", 0.f, 0.f, -2.2e9f}),
                         [](const testing::TestParamInfo<BadAngleCase>& info) { return info.param.name; });

// Both int32 edges stay valid: 2147483520 converts unchanged, and -2147483648, exactly -2^31, is
// representable.
TEST_F(EstimationsTest, LargestAnglesInsideInt32StayValid) {
    auto observer = Make(nullptr);
    S().angles.pitch = 2147483520.f;  // the largest float below 2^31
    S().angles.yaw = -2147483648.f;
    const VAZiridor::HeadPose pose = observer->GetHeadPose(&m_warp);
    EXPECT_TRUE(pose.valid);
    EXPECT_EQ(pose.pitch, 2147483520);
    EXPECT_EQ(pose.yaw, INT32_MIN);
}

struct AgeCase {
    const char* name;
    bool present;
    float age;
    int32_t expected;
};

class AgeRounding : public EstimationsTest, public testing::WithParamInterface<AgeCase> {};

// Age is rounded half away from zero (29.5 gives 30, 29.49 gives 29), and an age left unset in the
// script becomes -1; gender and emotions are also set, so the same call checks their conversion.
TEST_P(AgeRounding, HalvesAwayFromZeroAndMinusOneWhenMissing) {
    const AgeCase& c = GetParam();
    auto observer = Make(nullptr);
    if (c.present) {
        S().attributeValues.age = c.age;
    }
    S().attributeValues.gender = 0.9f;
    S().emotionValues.surprise = 0.9f;
    const VAZiridor::FaceAttributes a = observer->GetFaceAttributes(&m_warp);
    EXPECT_EQ(a.age, c.expected);
    EXPECT_EQ(a.gender, EMale);
    EXPECT_EQ(a.emotions, ESurprise);
    EXPECT_EQ(S().attributeRequest, 0xffffu);
}

const AgeCase kAges[] = {
    {"Half", true, 29.5f, 30},
    {"JustBelowHalf", true, 29.49f, 29},
    {"Missing", false, 0.f, -1},
};

INSTANTIATE_TEST_SUITE_P(Table, AgeRounding, testing::ValuesIn(kAges),
                         [](const testing::TestParamInfo<AgeCase>& info) { return info.param.name; });

// A default-constructed result gives unknown gender; once genderScore is set, a gender of 0.5 or
// less is female and anything above is male, so 0.5001 is male and 0.0 is female.
TEST(GenderConversion, HalfIsFemaleAboveIsMaleNoneIsUnknown) {
    fsdk::IAttributeEstimator::EstimationResult r;
    EXPECT_EQ(VAZiridor::ToZelGender(r), EUnknownGender);
    r.genderScore = 0.99f;
    r.gender = 0.5f;
    EXPECT_EQ(VAZiridor::ToZelGender(r), EFemale);
    r.gender = 0.5001f;
    EXPECT_EQ(VAZiridor::ToZelGender(r), EMale);
    r.gender = 0.0f;
    EXPECT_EQ(VAZiridor::ToZelGender(r), EFemale);
}

struct EmotionCase {
    const char* name;
    fsdk::EmotionsEstimation scores;
    EEmotions expected;
};

// Builds an estimation from scores given in the order anger, disgust, fear, happiness, sadness,
// surprise, neutral.
fsdk::EmotionsEstimation Scores(float anger, float disgust, float fear, float happiness, float sadness, float surprise,
                                float neutral) {
    fsdk::EmotionsEstimation e;
    e.anger = anger;
    e.disgust = disgust;
    e.fear = fear;
    e.happiness = happiness;
    e.sadness = sadness;
    e.surprise = surprise;
    e.neutral = neutral;
    return e;
}

class EmotionConversion : public testing::TestWithParam<EmotionCase> {};

TEST_P(EmotionConversion, PredominantEmotionInHostTerms) {
    EXPECT_EQ(VAZiridor::ToZelEmotions(GetParam().scores), GetParam().expected);
}

// Ties go to the score that comes earlier in the order anger through neutral: all equal gives
// anger, and happiness wins over an equal neutral.
const EmotionCase kEmotions[] = {
    {"AllEqualGoesToAnger", Scores(1, 1, 1, 1, 1, 1, 1), EAnger},
    {"AngerAloneHighest", Scores(.7f, .05f, .05f, .05f, .05f, .05f, .05f), EAnger},
    {"Disgust", Scores(0, .9f, 0, 0, 0, 0, .1f), EDisgust},
    {"Fear", Scores(0, 0, .9f, 0, 0, 0, .1f), EFear},
    {"HappinessTiesNeutral", Scores(0, 0, 0, .5f, 0, 0, .5f), EHappiness},
    {"Sadness", Scores(0, 0, 0, 0, .9f, 0, .1f), ESadness},
    {"Surprise", Scores(0, 0, 0, 0, 0, .9f, .1f), ESurprise},
    {"Neutral", Scores(.1f, 0, 0, 0, 0, 0, .9f), ENeutral},
};

INSTANTIATE_TEST_SUITE_P(Table, EmotionConversion, testing::ValuesIn(kEmotions),
                         [](const testing::TestParamInfo<EmotionCase>& info) { return info.param.name; });

struct MaskCase {
    const char* name;
    fsdk::MedicalMaskExtended result;
    EFaceMaskType expected;
};

class MaskConversion : public EstimationsTest, public testing::WithParamInterface<MaskCase> {};

// The script's extended mask result is converted by GetMedicalMask; a value outside the four
// listed states, here Count, becomes EUnclassified.
TEST_P(MaskConversion, ExtendedStateInHostTerms) {
    auto observer = Make(nullptr);
    S().maskResult = GetParam().result;
    EXPECT_EQ(observer->GetMedicalMask(&m_warp), GetParam().expected);
}

const MaskCase kMasks[] = {
    {"Mask", fsdk::MedicalMaskExtended::Mask, ELowerMask},
    {"NoMask", fsdk::MedicalMaskExtended::NoMask, ENoMask},
    {"MaskNotInPlace", fsdk::MedicalMaskExtended::MaskNotInPlace, ELowerMaskNotInPlace},
    {"OccludedFace", fsdk::MedicalMaskExtended::OccludedFace, EFullMask},
    {"Unlisted", fsdk::MedicalMaskExtended::Count, EUnclassified},
};

INSTANTIATE_TEST_SUITE_P(Table, MaskConversion, testing::ValuesIn(kMasks),
                         [](const testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

// The scripted extractor fills eight bytes, and Write copies them out unchanged, so the descriptor
// holds exactly what the SDK produced.
TEST_F(EstimationsTest, DescriptorHoldsWhatTheExtractorFilled) {
    auto observer = Make(nullptr);
    std::unique_ptr<VAZiridor::IDescriptor> descriptor = observer->GetDescriptor(&m_warp);
    ASSERT_TRUE(descriptor);
    ASSERT_EQ(descriptor->Size(), 8u);
    uint8_t bytes[8] = {};
    EXPECT_TRUE(descriptor->Write(bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), "FAKEDESC");
}

// One failing step of one estimation: its script change, the call (true when
// its result is the neutral value) and the exact entry.
struct FailureCase {
    const char* name;
    // Script change that makes one SDK step fail; it is applied after the observer is made.
    std::function<void(fakesdk::Script&)> fail;
    // Runs the estimation on the fixture's frame or warp and returns true when the result is the
    // neutral value for that estimation.
    std::function<bool(VAZiridor::Observer&, const VAZiridor::IImage& frame, const VAZiridor::IImage& warp)> neutral;
    const char* message;
    // Function name that the single log entry must carry.
    const char* function;
};

// Tracklet used by the three GetWarp failure cases.
const VAZiridor::Tracklet kFace{1, {10, 10, 100, 100}, 0.9f, true};

// Neutral attributes here mean age 0 with unknown gender and unknown emotions.
bool NeutralAttributes(const VAZiridor::FaceAttributes& a) {
    return a.age == 0 && a.gender == EUnknownGender && a.emotions == EUnknownEmotions;
}

// Several cases also set a usable value (yaw 20, age 40, a mask result), so a neutral result shows
// that the failure path discarded it rather than passing it through.
std::vector<FailureCase> FailureCases() {
    using fsdk::FSDKError;
    return {
        {"Landmarks", [](fakesdk::Script& s) { s.landmarks = FSDKError::InvalidDetection; },
         [](VAZiridor::Observer& o, const VAZiridor::IImage& f, const VAZiridor::IImage&) {
             return o.GetWarp(&f, kFace) == nullptr;
         },
         "Failed to get landmarks.", "GetWarp"},
        {"Transformation", [](fakesdk::Script& s) { s.transformationValid = false; },
         [](VAZiridor::Observer& o, const VAZiridor::IImage& f, const VAZiridor::IImage&) {
             return o.GetWarp(&f, kFace) == nullptr;
         },
         "Failed to get transformation.", "GetWarp"},
        {"Warping", [](fakesdk::Script& s) { s.warp = FSDKError::InvalidTransformation; },
         [](VAZiridor::Observer& o, const VAZiridor::IImage& f, const VAZiridor::IImage&) {
             return o.GetWarp(&f, kFace) == nullptr;
         },
         "Failed to get warped image. What: Invalid transformation", "GetWarp"},
        {"Quality", [](fakesdk::Script& s) { s.quality = FSDKError::InvalidImage; },
         [](VAZiridor::Observer& o, const VAZiridor::IImage&, const VAZiridor::IImage& w) {
             return o.GetImageQuality(&w) == 0.0f;
         },
         "Failed to get image quality. What: Invalid image", "GetImageQuality"},
        {"HeadPose", [](fakesdk::Script& s) {
             s.headPose = FSDKError::ModelNotLoaded;
             s.angles.yaw = 20.f;
         },
         [](VAZiridor::Observer& o, const VAZiridor::IImage&, const VAZiridor::IImage& w) {
             const VAZiridor::HeadPose p = o.GetHeadPose(&w);
             return !p.valid && p.pitch == 0 && p.yaw == 0 && p.roll == 0;
         },
         "Failed to estimate head pose. What: Model not loaded", "GetHeadPose"},
        {"Attributes", [](fakesdk::Script& s) {
             s.attributes = FSDKError::InvalidImageSize;
             s.attributeValues.age = 40.f;
         },
         [](VAZiridor::Observer& o, const VAZiridor::IImage&, const VAZiridor::IImage& w) {
             const bool neutral = NeutralAttributes(o.GetFaceAttributes(&w));
             // When attributes fail, the emotion estimator must not be called at all.
             return neutral && fakesdk::TheScript().emotionCalls == 0;
         },
         "Failed to detect face attributes. What: Invalid image size", "GetFaceAttributes"},
        {"EmotionsAfterAttributes", [](fakesdk::Script& s) {
             // Attributes succeed here with age 40 and a gender, yet an emotion failure still
             // makes the whole result neutral.
             s.emotions = FSDKError::Internal;
             s.attributeValues.age = 40.f;
             s.attributeValues.gender = 0.9f;
         },
         [](VAZiridor::Observer& o, const VAZiridor::IImage&, const VAZiridor::IImage& w) {
             return NeutralAttributes(o.GetFaceAttributes(&w));
         },
         "Failed to do a detection of face emotions. What: Internal error", "GetFaceAttributes"},
        {"DescriptorCreation", [](fakesdk::Script& s) { s.descriptorCreation = FSDKError::UnsupportedModelVersion; },
         [](VAZiridor::Observer& o, const VAZiridor::IImage&, const VAZiridor::IImage& w) {
             return o.GetDescriptor(&w) == nullptr;
         },
         "Failed to create descriptor instance. What: Unsupported model version", "GetDescriptor"},
        {"DescriptorNull", [](fakesdk::Script& s) { s.descriptorNull = true; },
         [](VAZiridor::Observer& o, const VAZiridor::IImage&, const VAZiridor::IImage& w) {
             // A null descriptor with no error code logs the message without any "What:" part.
             return o.GetDescriptor(&w) == nullptr;
         },
         "Failed to create descriptor instance.", "GetDescriptor"},
        {"Extraction", [](fakesdk::Script& s) { s.extraction = FSDKError::InvalidImageFormat; },
         [](VAZiridor::Observer& o, const VAZiridor::IImage&, const VAZiridor::IImage& w) {
             return o.GetDescriptor(&w) == nullptr;
         },
         "Failed to extract descriptor. What: Invalid image format", "GetDescriptor"},
        {"MedicalMask", [](fakesdk::Script& s) {
             s.medicalMask = FSDKError::Internal;
             s.maskResult = fsdk::MedicalMaskExtended::Mask;
         },
         [](VAZiridor::Observer& o, const VAZiridor::IImage&, const VAZiridor::IImage& w) {
             return o.GetMedicalMask(&w) == EUnclassified;
         },
         "Failed to do a detection of medical mask. What: Internal error", "GetMedicalMask"},
    };
}

class EstimationFailure : public EstimationsTest, public testing::WithParamInterface<FailureCase> {};

// At error level, each failing step gives its neutral value and exactly one error entry with the
// exact text and function, with plain false.
TEST_P(EstimationFailure, OneErrorEntryAndTheNeutralValue) {
    const FailureCase& c = GetParam();
    // Logger at LOG_ERROR, so the only entry that can be recorded is the error itself.
    TestHost::Logger logger(ZEL8::LOG_ERROR);
    auto observer = Make(&logger);
    c.fail(S());
    EXPECT_TRUE(c.neutral(*observer, m_frame, m_warp));
    const auto entries = logger.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, ZEL8::LOG_ERROR);
    EXPECT_EQ(entries[0].text, c.message);
    EXPECT_EQ(entries[0].function, c.function);
    EXPECT_FALSE(entries[0].plain);
}

// One level above error, nothing may be written; with no logger at all, the failure must still
// produce the neutral value.
TEST_P(EstimationFailure, NothingWrittenAboveErrorLevelOrWithoutLogger) {
    const FailureCase& c = GetParam();
    TestHost::Logger quiet(ZEL8::LOG_ERROR + 1);
    auto observer = Make(&quiet);
    c.fail(S());
    EXPECT_TRUE(c.neutral(*observer, m_frame, m_warp));
    EXPECT_EQ(quiet.Size(), 0u);
    observer.reset();

    auto silent = Make(nullptr);
    EXPECT_TRUE(c.neutral(*silent, m_frame, m_warp));
}

// FailureCases() is evaluated when the suite is registered, giving each step both tests above.
INSTANTIATE_TEST_SUITE_P(Steps, EstimationFailure, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace observertest
