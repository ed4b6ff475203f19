// Settings, region of interest and advisor of the face detector, seen through
// what the next observer is created with.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DetectorFixture.h"

namespace DetectorTesting {
namespace {

// Shorthand for the shared script that the scripted adapter records into.
Scripted::Script& Script() {
    return Scripted::TheScript();
}

class DetectorSettings : public DetectorTest {
protected:
    // The configuration the observer of the next frame was created with.
    VAZiridor::Configurations NextConfig() {
        // m_ts is advanced before the send, so the first call sends a frame at 1040, the next at
        // 1080, and so on.
        SendFrame(m_ts += 40);
        const auto observers = Script().Observers();
        EXPECT_FALSE(observers.empty());
        // If no observer exists, the expectation above fails and a default config is returned so
        // that the caller can still read fields.
        return observers.empty() ? VAZiridor::Configurations{} : observers.back().config;
    }
    std::size_t ObserverCount() const { return Script().Observers().size(); }

    // Starting time; only its 40 ms steps matter to the tests.
    ZEL8::timestamp_t m_ts = 1000;
};

// Only mode is set, to "CPU", so every other value shown is the detector's default; the 640 x 480
// frame makes the region the whole frame.
TEST_F(DetectorSettings, DefaultsReachTheFirstObserver) {
    SetMode();
    const auto config = NextConfig();
    EXPECT_EQ(config.logger, &m_host.logger);
    EXPECT_EQ(config.installPath, kInstallPath);
    EXPECT_EQ(config.deviceInfo.type, VAZiridor::DeviceType::CPU);
    EXPECT_EQ(config.deviceInfo.id, 0);
    EXPECT_EQ(config.frameSize.width, 640);
    EXPECT_EQ(config.roi.width, 640);
    EXPECT_EQ(config.roi.height, 480);
    EXPECT_EQ(config.numThreads, 4);
    EXPECT_EQ(config.detecionAlg, VAZiridor::DetectionAlg::V2);
    EXPECT_EQ(config.minFaceSize, 20);
    EXPECT_EQ(config.downscalingTarget, 640);
    EXPECT_EQ(config.detectorStep, 3);
    EXPECT_EQ(config.detectionsSkipped, 18);
    EXPECT_EQ(config.minimalTrackLength, 1);
}

// All seven settings are changed between two frames, yet only one new observer is created (count
// 2), carrying every new value at once.
TEST_F(DetectorSettings, IntegerAndTextSettingsReachTheNextObserver) {
    SetMode();
    NextConfig();
    EXPECT_EQ(m_settings->SetValue("NumThreads", 8), ZEL8::ENotError);
    EXPECT_EQ(m_settings->SetValue("DetectorStep", 5), ZEL8::ENotError);
    EXPECT_EQ(m_settings->SetValue("DetectionsSkipped", 7), ZEL8::ENotError);
    // A negative track length is accepted and passed through unchanged.
    EXPECT_EQ(m_settings->SetValue("MinimalTrackLength", -3), ZEL8::ENotError);
    EXPECT_EQ(m_settings->SetValue("MinFaceSize", 12), ZEL8::ENotError);
    EXPECT_EQ(m_settings->SetValue("DetectorAlg", "Alg3"), ZEL8::ENotError);
    EXPECT_EQ(m_settings->SetValue("DetectorScaling", "1920"), ZEL8::ENotError);
    const auto config = NextConfig();
    EXPECT_EQ(ObserverCount(), 2u);
    EXPECT_EQ(config.numThreads, 8);
    EXPECT_EQ(config.detectorStep, 5);
    EXPECT_EQ(config.detectionsSkipped, 7);
    EXPECT_EQ(config.minimalTrackLength, -3);
    EXPECT_EQ(config.minFaceSize, 12);
    EXPECT_EQ(config.detecionAlg, VAZiridor::DetectionAlg::V3);
    EXPECT_EQ(config.downscalingTarget, 1920);
}

// Each listed setting, even one set to its current value ("mode" to "CPU"), must create exactly
// one new observer; DetectionThreshold and an unknown name are accepted but must not.
TEST_F(DetectorSettings, EverySettingRestartsTrackingDoublesNone) {
    SetMode();
    NextConfig();
    struct Setter {
        const char* name;
        std::function<ZEL8::result_t()> set;
    };
    const std::vector<Setter> setters = {
        {"SendFaceImage", [&] { return m_settings->SetValue("SendFaceImage", true); }},
        {"recognitionEnable", [&] { return m_settings->SetValue("recognitionEnable", false); }},
        {"PreferredTimeout", [&] { return m_settings->SetValue("PreferredTimeout", 5); }},
        {"FaceRotationRoll", [&] { return m_settings->SetValue("FaceRotationRoll", 1); }},
        {"mode", [&] { return m_settings->SetValue("mode", "CPU"); }},
    };
    // SCOPED_TRACE tags any failure inside the loop with the setting's name.
    for (const auto& setter : setters) {
        SCOPED_TRACE(setter.name);
        const std::size_t before = ObserverCount();
        EXPECT_EQ(setter.set(), ZEL8::ENotError);
        NextConfig();
        EXPECT_EQ(ObserverCount(), before + 1);
    }
    // This count is taken after the loop, so the final check shows that the last two setters
    // together added no observer.
    const std::size_t before = ObserverCount();
    EXPECT_EQ(m_settings->SetValue("DetectionThreshold", 0.5), ZEL8::ENotError);
    EXPECT_EQ(m_settings->SetValue("Anything", 2.5), ZEL8::ENotError);
    NextConfig();
    EXPECT_EQ(ObserverCount(), before);
}

// Each text setting alone restarts tracking with its value.
struct TextSettingCase {
    // Used only to name the generated test.
    const char* name;
    const char* key;
    const char* value;
    // Tells whether a config carries the value under test.
    std::function<bool(const VAZiridor::Configurations&)> applied;
};

class DetectorTextSetting : public DetectorSettings, public testing::WithParamInterface<TextSettingCase> {};

TEST_P(DetectorTextSetting, AloneRestartsTrackingWithItsValue) {
    const TextSettingCase& c = GetParam();
    SetMode();
    // Checking the first config first proves that the value is not the default, so a pass later
    // shows that the setting took effect.
    EXPECT_FALSE(c.applied(NextConfig())) << "already the default";
    EXPECT_EQ(m_settings->SetValue(c.key, c.value), ZEL8::ENotError);
    const auto config = NextConfig();
    EXPECT_EQ(ObserverCount(), 2u);
    EXPECT_TRUE(c.applied(config));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DetectorTextSetting,
    testing::Values(
        TextSettingCase{"DetectorAlg", "DetectorAlg", "Alg3",
                        [](const VAZiridor::Configurations& c) { return c.detecionAlg == VAZiridor::DetectionAlg::V3; }},
        TextSettingCase{"DetectorScaling", "DetectorScaling", "1920",
                        [](const VAZiridor::Configurations& c) { return c.downscalingTarget == 1920; }}),
    [](const testing::TestParamInfo<TextSettingCase>& info) { return std::string(info.param.name); });

// One parsed "mode" value: the expected result code and the device type and id the next observer
// should get.
struct ModeCase {
    const char* name;
    const char* value;
    ZEL8::result_t result;
    VAZiridor::DeviceType type;
    int32_t id;
};

class DetectorMode : public DetectorSettings, public testing::WithParamInterface<ModeCase> {};

TEST_P(DetectorMode, ParsesTheDevice) {
    const ModeCase& c = GetParam();
    // The mode is set to GPU3 first, so cases that keep the id show 3: HuaweiNPU and CPU keep it,
    // and a rejected "gpu1" leaves GPU3 fully in place.
    ASSERT_EQ(m_settings->SetValue("mode", "GPU3"), ZEL8::ENotError);
    // GPU ids come from trailing digits; no digits, a letter, a digit followed by a letter, or too
    // many digits all yield id 0, and the value is still accepted.
    EXPECT_EQ(m_settings->SetValue("mode", c.value), c.result);
    const auto config = NextConfig();
    EXPECT_EQ(config.deviceInfo.type, c.type);
    EXPECT_EQ(config.deviceInfo.id, c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DetectorMode,
    testing::Values(ModeCase{"Gpu", "GPU", 0, VAZiridor::DeviceType::GPU, 0},
                    ModeCase{"Gpu0", "GPU0", 0, VAZiridor::DeviceType::GPU, 0},
                    ModeCase{"GpuLetter", "GPUx", 0, VAZiridor::DeviceType::GPU, 0},
                    ModeCase{"Gpu7", "GPU7", 0, VAZiridor::DeviceType::GPU, 7},
                    ModeCase{"Gpu12", "GPU12", 0, VAZiridor::DeviceType::GPU, 12},
                    ModeCase{"GpuDigitThenLetter", "GPU1x", 0, VAZiridor::DeviceType::GPU, 0},
                    ModeCase{"GpuHuge", "GPU99999999999", 0, VAZiridor::DeviceType::GPU, 0},
                    ModeCase{"NpuKeepsId", "HuaweiNPU", 0, VAZiridor::DeviceType::HuaweiNPU, 3},
                    ModeCase{"Cpu", "CPU", 0, VAZiridor::DeviceType::CPU, 3},
                    ModeCase{"LowerCase", "gpu1", ZEL8::EValueOutOfRange, VAZiridor::DeviceType::GPU, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The first NextConfig creates observer 1; after every refused call below, the final count must
// still be 1, so no refusal restarted tracking.
TEST_F(DetectorSettings, RefusedValuesChangeNothing) {
    SetMode();
    NextConfig();
    // "0640" and " 640" are refused, so DetectorScaling accepts only plain digits without a
    // leading zero or space.
    EXPECT_EQ(m_settings->SetValue("DetectorScaling", "0640"), ZEL8::EValueOutOfRange);
    EXPECT_EQ(m_settings->SetValue("DetectorScaling", " 640"), ZEL8::EValueOutOfRange);
    EXPECT_EQ(m_settings->SetValue("DetectorAlg", "alg1"), ZEL8::EValueOutOfRange);
    // A value of the wrong type answers ENoSuchProperty rather than EInvalidParams, and so does a
    // name that differs only in case.
    EXPECT_EQ(m_settings->SetValue("NumThreads", true), ZEL8::ENoSuchProperty);
    EXPECT_EQ(m_settings->SetValue("numthreads", 2), ZEL8::ENoSuchProperty);
    EXPECT_EQ(m_settings->SetValue("SendFaceImage", "true"), ZEL8::ENoSuchProperty);
    // Masks and polylines are not accepted under this name; the check on the name and type comes
    // before any null check.
    EXPECT_EQ(m_settings->SetMask("RegionOfInterest", nullptr), ZEL8::ENoSuchProperty);
    EXPECT_EQ(m_settings->SetPolylineArray("RegionOfInterest", nullptr), ZEL8::ENoSuchProperty);
    // Null names, values and enumerators.
    EXPECT_EQ(m_settings->SetValue(nullptr, 1), ZEL8::EInvalidParams);
    EXPECT_EQ(m_settings->SetValue(nullptr, true), ZEL8::EInvalidParams);
    EXPECT_EQ(m_settings->SetValue("mode", static_cast<const char*>(nullptr)), ZEL8::EInvalidParams);
    EXPECT_EQ(m_settings->SetRectangleArray("RegionOfInterest", nullptr), ZEL8::EInvalidParams);
    NextConfig();
    EXPECT_EQ(ObserverCount(), 1u);
}

class NullCurrent : public ZEL8::IRectangleEnumerator {
public:
    ZEL8_CONTRACT_TABLE(NullCurrent)
    ZEL8::bool_t MoveNext() override { return true; }
    ZEL8::IRectangle* Current() override { return nullptr; }
    void Reset() override {}
};
// Contract table entries: the enumerator answers as IContract and as IRectangleEnumerator.
const ZEL8::ContractEntry<NullCurrent> kNullCurrentEntries[] = {
    ZEL8::Contract<NullCurrent, ZEL8::IContract>(), ZEL8::Contract<NullCurrent, ZEL8::IRectangleEnumerator>()};
const ZEL8::ContractTable<NullCurrent> NullCurrent::Contracts{kNullCurrentEntries};

// stored tells whether the region was kept, which shows up as a second observer.
struct RegionCase {
    const char* name;
    std::vector<ZEL8::RectangleF> rectangles;
    ZEL8::result_t result;
    bool stored;
};

class DetectorRegion : public DetectorSettings, public testing::WithParamInterface<RegionCase> {};

// Every case sets the region after observer 1 exists, so a stored region must add exactly one
// observer.
TEST_P(DetectorRegion, OneUsableRectangleIsStored) {
    SetMode();
    NextConfig();
    TestHost::RectangleList list;
    for (const auto& r : GetParam().rectangles) list.Add(r);
    EXPECT_EQ(m_settings->SetRectangleArray("RegionOfInterest", &list), GetParam().result);
    const auto config = NextConfig();
    EXPECT_EQ(ObserverCount(), GetParam().stored ? 2u : 1u);
    if (GetParam().stored) {
        // roiF keeps the first rectangle's left as given, even -0.5 in PartlyOutside.
        EXPECT_EQ(config.roiF.left, GetParam().rectangles[0].left);
    }
}

// Two rectangles answer EInvalidParams yet still store the first one; an empty list, zero or
// negative size, a rectangle starting at the right edge (left 1.0) and NaN are refused and change
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, DetectorRegion,
    testing::Values(RegionCase{"One", {{0.25, 0.25, 0.5, 0.5}}, 0, true},
                    RegionCase{"PartlyOutside", {{-0.5, 0.5, 1.0, 1.0}}, 0, true},
                    RegionCase{"Two", {{0.25, 0.25, 0.5, 0.5}, {0, 0, 1, 1}}, ZEL8::EInvalidParams, true},
                    RegionCase{"None", {}, ZEL8::EInvalidParams, false},
                    RegionCase{"ZeroWidth", {{0.25, 0.25, 0.0, 0.5}}, ZEL8::EInvalidParams, false},
                    RegionCase{"NegativeHeight", {{0.25, 0.75, 0.5, -0.5}}, ZEL8::EInvalidParams, false},
                    RegionCase{"Outside", {{1.0, 0.0, 0.5, 0.5}}, ZEL8::EInvalidParams, false},
                    RegionCase{"NotANumber", {{0.0, 0.0, std::nan(""), 0.5}}, ZEL8::EInvalidParams, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown name is checked before the enumerator is read, and a null Current answers
// EInvalidParams.
TEST_F(DetectorSettings, RegionNameAndNullCurrent) {
    TestHost::RectangleList list{{0, 0, 1, 1}};
    EXPECT_EQ(m_settings->SetRectangleArray("Region", &list), ZEL8::ENoSuchProperty);
    NullCurrent broken;
    EXPECT_EQ(m_settings->SetRectangleArray("RegionOfInterest", &broken), ZEL8::EInvalidParams);
}

// A null advisor is accepted. With capabilities 1 no advice is sent; with 2 each SetAdvisor sends
// one advice whose target follows the current mode (4 for GPU1, 1 for CPU), with reserved bytes
// zeroed.
TEST_F(DetectorSettings, AdvisorGetsTheComputeTargetOnlyWhenItAsks) {
    auto* advising = TestHost::ViewAs<ZEL8::Analytics::IAdvisingDetector>(m_detector);
    ASSERT_NE(advising, nullptr);
    advising->SetAdvisor(nullptr);
    m_host.advisor.SetCapabilities(1);
    advising->SetAdvisor(&m_host.advisor);
    EXPECT_TRUE(m_host.advisor.Advices().empty());

    m_host.advisor.SetCapabilities(2);
    m_settings->SetValue("mode", "GPU1");
    advising->SetAdvisor(&m_host.advisor);
    m_settings->SetValue("mode", "CPU");
    advising->SetAdvisor(&m_host.advisor);
    const auto advices = m_host.advisor.Advices();
    ASSERT_EQ(advices.size(), 2u);
    EXPECT_EQ(advices[0].computeTarget, 4);
    EXPECT_EQ(advices[1].computeTarget, 1);
    for (const auto& advice : advices) {
        for (auto byte : advice.reserved) EXPECT_EQ(byte, 0);
    }
}

// Each SetValue call logs one entry, even for an unknown name; a bool is written as "true".
TEST_F(DetectorSettings, SettersLogNameAndValueAtDebug) {
    m_host.logger.Clear();
    m_settings->SetValue("SendFaceImage", true);
    m_settings->SetValue("Unknown", 7);
    const auto entries = m_host.logger.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "name: SendFaceImage; value: true");
    EXPECT_EQ(entries[0].file, "Detectors/PivotFaceDetector/src/DetectorAdjuster");
    EXPECT_EQ(entries[0].function, "SetValue");
    EXPECT_EQ(entries[1].text, "name: Unknown; value: 7");
}

// IContract and IDestroyable resolve to the detector's own address, while ISyncAdjuster resolves
// to the settings view; a null name or a name not in the table yields null.
TEST_F(DetectorSettings, ContractsAnswerTheirViews) {
    auto* contract = static_cast<ZEL8::IContract*>(m_detector);
    EXPECT_EQ(contract->QueryContract(ZEL8::IContract::ContractName), static_cast<void*>(m_detector));
    EXPECT_EQ(contract->QueryContract(ZEL8::IDestroyable::ContractName), static_cast<void*>(m_detector));
    EXPECT_EQ(contract->QueryContract(ZEL8::ISyncAdjuster::ContractName),
              static_cast<void*>(static_cast<ZEL8::ISyncAdjuster*>(m_settings)));
    EXPECT_NE(contract->QueryContract(ZEL8::Analytics::IAdvisingDetector::ContractName), nullptr);
    EXPECT_EQ(contract->QueryContract(nullptr), nullptr);
    EXPECT_EQ(contract->QueryContract("N4ZEL89Analytics9IDetector"), nullptr);
}

}  // namespace
}  // namespace DetectorTesting
