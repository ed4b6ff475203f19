// The host's view of the module: it opens PivotFaceDetector.so, initialises it
// with its services, creates detectors by type name and finalises it.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostedModule.h"
#include "TestHost/TestHost.h"

namespace {

// Install path passed by every test that goes through Initialize; NullInstallPathIsRefused shows
// that a null path in its place is refused.
constexpr const char* kInstallPath = "/opt/zel/plugins/PivotFaceDetector";
// Source tag carried in the file field of entries written by InitializeModule; tests compare it
// whole, so it must match exactly.
constexpr const char* kApiFile = "Detectors/PivotFaceDetector/src/DetectorAPI";

// "Module's file version: <build tag>; product version: 3.12.1.121; company name: ZEL"
bool IsVersionLine(const std::string& text) {
    const std::string head = "Module's file version: ";
    const std::string tail = "; product version: 3.12.1.121; company name: ZEL";
    // At least one character of build tag must sit between head and tail, so a text of exactly
    // head plus tail (23 + 48 characters) is rejected and an empty tag never passes.
    if (text.size() <= head.size() + tail.size()) return false;
    // The tag is the middle slice: an 80-character text gives the tag from index 23 with length 80
    // - 23 - 48 = 9.
    const std::string tag = text.substr(head.size(), text.size() - head.size() - tail.size());
    // A tag holding ';' is rejected, so extra fields inserted before the tail cannot pass as a
    // version line.
    return text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0 && tag.find(';') == std::string::npos;
}

// Order in which a successful initialisation queries the host's provider; the missing-service
// cases compare against a prefix of this list, so its order also says where InitializeModule
// stops.
const std::vector<std::string> kServiceOrder = {
    ZEL8::ILogger::ContractName,
    ZEL8::Analytics::ITargetEnumeratorFactory::ContractName,
    ZEL8::MFF::IBlobFrameFactory::ContractName,
};

// Every test, including the parameterised suites derived from this fixture, ends in TearDown,
// which finalises the module even when initialisation failed or never ran.
class ModuleLifecycle : public testing::Test {
protected:
    void TearDown() override {
        // Finalising before the host checks means anything reported during finalisation also
        // counts against the test.
        m_module.FinalizeModule();
        EXPECT_TRUE(m_host.Problems().empty());
        // Any message written below the logger's level fails the test, which is what lets the
        // ModuleLogLevel cases rely on the level being honoured.
        EXPECT_EQ(m_host.logger.BelowLevelCount(), 0u) << "a message under the logger's level was written";
    }

    // Takes the host as an argument so a test can initialise the same module a second time through
    // a different Host; the path is always kInstallPath.
    ZEL8::TErrorCode Initialize(TestHost::Host& host) {
        return m_module.InitializeModule(&host.services, kInstallPath);
    }

    // Declared before m_host, so it is destroyed after the host; TearDown has already finalised it
    // by then.
    HostedModule m_module;
    TestHost::Host m_host;
};

// A successful start queries all three services in order and writes exactly two entries: the
// info-level version line from BaseModule, then the debug-level creation message.
TEST_F(ModuleLifecycle, InitialisesAsksServicesInOrderAndLogsItsVersion) {
    ASSERT_EQ(m_module.GetModule(), nullptr);
    ASSERT_EQ(Initialize(m_host), ZEL8::ENotError);

    EXPECT_EQ(m_host.services.Queries(), kServiceOrder);
    ASSERT_NE(m_module.GetModule(), nullptr);

    const auto entries = m_host.logger.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, ZEL8::LOG_INFO);
    EXPECT_EQ(entries[0].file, "ZelFramework/include/BaseModule");
    EXPECT_EQ(entries[0].function, "BaseModule");
    // The build tag varies between builds, so the version text is matched by shape and not
    // compared whole.
    EXPECT_TRUE(IsVersionLine(entries[0].text)) << entries[0].text;
    EXPECT_EQ(entries[1].level, ZEL8::LOG_DEBUG);
    EXPECT_EQ(entries[1].file, kApiFile);
    EXPECT_EQ(entries[1].function, "InitializeModule");
    EXPECT_EQ(entries[1].text, "Module was created");
}

// The three module contracts are answered with the module's own address by both the mutable and
// the const query.
TEST_F(ModuleLifecycle, OneObjectAnswersTheModuleContractsOnly) {
    ASSERT_EQ(Initialize(m_host), ZEL8::ENotError);
    ZEL8::PLUGIN::IPluginModule* module = m_module.GetModule();
    // The cast to const makes the const overload, QueryConstContract, the one that is called.
    const auto* constModule = static_cast<const ZEL8::PLUGIN::IPluginModule*>(module);
    for (const char* name : {ZEL8::IContract::ContractName, ZEL8::PLUGIN::IPluginModule::ContractName,
                             ZEL8::Analytics::IModule::ContractName}) {
        EXPECT_EQ(module->QueryContract(name), static_cast<void*>(module)) << name;
        EXPECT_EQ(constModule->QueryConstContract(name), static_cast<const void*>(module)) << name;
    }
    // Each of these names, including null and the empty string, must get null from both queries;
    // the detector contract is one of them, so the module object does not answer it.
    for (const char* name : {static_cast<const char*>(nullptr), "n4zel89analytics7imodulee", "N4ZEL89Analytics7IModule",
                             "N4ZEL89Analytics7IModuleEx", ZEL8::Analytics::IDetector::ContractName, ""}) {
        EXPECT_EQ(module->QueryContract(name), nullptr) << (name ? name : "(null)");
        EXPECT_EQ(constModule->QueryConstContract(name), nullptr) << (name ? name : "(null)");
    }
}

// One missing-service case: the contract removed from the host, how many services are queried
// before initialisation gives up, and the expected error text.
struct MissingService {
    const char* name;
    std::string contract;
    std::size_t queries;  // services asked for before giving up
    const char* message;  // null: nothing may be logged
};

// Without this overload, gtest would print the struct's raw bytes; this makes it print only the
// case name.
void PrintTo(const MissingService& c, std::ostream* os) { *os << c.name; }

class ModuleMissingService : public ModuleLifecycle, public testing::WithParamInterface<MissingService> {};

TEST_P(ModuleMissingService, RefusesWithInvalidParamsAndCreatesNothing) {
    const MissingService& c = GetParam();
    // Removed before Initialize, so the provider has nothing to return for this contract.
    m_host.services.Remove(c.contract);

    EXPECT_EQ(Initialize(m_host), ZEL8::EInvalidParams);
    EXPECT_EQ(m_module.GetModule(), nullptr);
    // Queries stop at the missing service: with the target enumerator factory removed (queries 2),
    // the list is the first two entries of kServiceOrder, and the later service is never asked
    // for.
    EXPECT_EQ(m_host.services.Queries(),
              std::vector<std::string>(kServiceOrder.begin(), kServiceOrder.begin() + c.queries));

    const auto entries = m_host.logger.Entries();
    // When the missing service is the logger there is nowhere to write, so no entry may appear.
    if (c.message == nullptr) {
        EXPECT_TRUE(entries.empty());
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, ZEL8::LOG_ERROR);
    EXPECT_EQ(entries[0].file, kApiFile);
    EXPECT_EQ(entries[0].function, "InitializeModule");
    EXPECT_EQ(entries[0].text, c.message);
}

// The query count follows each service's position in kServiceOrder, because the missing service is
// always the last one asked for.
INSTANTIATE_TEST_SUITE_P(
    Services, ModuleMissingService,
    testing::Values(MissingService{"Logger", ZEL8::ILogger::ContractName, 1, nullptr},
                    MissingService{"TargetEnumeratorFactory", ZEL8::Analytics::ITargetEnumeratorFactory::ContractName,
                                   2, "Could not obtain ITargetEnumeratorFactory from service provider"},
                    MissingService{"BlobFrameFactory", ZEL8::MFF::IBlobFrameFactory::ContractName, 3,
                                   "Could not obtain IBlobFrameFactory from service provider"}),
    [](const testing::TestParamInfo<MissingService>& info) { return std::string(info.param.name); });

// A second initialisation returns EInvalidOperation and keeps the first module, yet it still
// queries all three services of the new host and reports through that host's logger.
TEST_F(ModuleLifecycle, SecondInitialisationIsRefusedThroughItsOwnLogger) {
    ASSERT_EQ(Initialize(m_host), ZEL8::ENotError);
    ZEL8::PLUGIN::IPluginModule* first = m_module.GetModule();
    // Cleared so that any entry the refused call wrote to the first logger would show up in Size.
    m_host.logger.Clear();

    TestHost::Host second;
    EXPECT_EQ(Initialize(second), ZEL8::EInvalidOperation);
    EXPECT_EQ(second.services.Queries(), kServiceOrder);
    EXPECT_EQ(m_module.GetModule(), first);
    EXPECT_EQ(m_host.logger.Size(), 0u);
    const auto entries = second.logger.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, ZEL8::LOG_ERROR);
    EXPECT_EQ(entries[0].file, kApiFile);
    EXPECT_EQ(entries[0].text, "Module already has been initialized");
}

// With a service missing from the second host, the service error is reported and the
// already-initialised error is not, so services are checked before the module's state.
TEST_F(ModuleLifecycle, SecondInitialisationChecksServicesBeforeTheModule) {
    ASSERT_EQ(Initialize(m_host), ZEL8::ENotError);
    ZEL8::PLUGIN::IPluginModule* first = m_module.GetModule();

    TestHost::Host second;
    second.services.Remove<ZEL8::MFF::IBlobFrameFactory>();
    EXPECT_EQ(Initialize(second), ZEL8::EInvalidParams);
    EXPECT_EQ(m_module.GetModule(), first);
    EXPECT_TRUE(second.logger.Contains(ZEL8::LOG_ERROR, "Could not obtain IBlobFrameFactory from service provider"));
    EXPECT_FALSE(second.logger.Contains("Module already has been initialized"));
}

// Finalising drops the module object, a second FinalizeModule logs nothing, and initialising again
// with the same host succeeds.
TEST_F(ModuleLifecycle, FinaliseTwiceThenInitialiseAgain) {
    ASSERT_EQ(Initialize(m_host), ZEL8::ENotError);
    m_host.logger.Clear();

    m_module.FinalizeModule();
    EXPECT_EQ(m_module.GetModule(), nullptr);
    m_module.FinalizeModule();
    EXPECT_EQ(m_module.GetModule(), nullptr);
    EXPECT_EQ(m_host.logger.Size(), 0u) << "finalisation logs nothing";

    EXPECT_EQ(Initialize(m_host), ZEL8::ENotError);
    EXPECT_NE(m_module.GetModule(), nullptr);
}

TEST_F(ModuleLifecycle, NullInstallPathIsRefused) {
    EXPECT_EQ(m_module.InitializeModule(&m_host.services, nullptr), ZEL8::EInvalidParams);
    EXPECT_EQ(m_module.GetModule(), nullptr);
    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, "Install path is null"));
}

// Only the return code and the missing module are checked; the host's logger would be reached
// through the provider, which is null here.
TEST_F(ModuleLifecycle, NullProviderIsRefused) {
    EXPECT_EQ(m_module.InitializeModule(nullptr, kInstallPath), ZEL8::EInvalidParams);
    EXPECT_EQ(m_module.GetModule(), nullptr);
}

// Logger level for one run, and whether the version line and the creation message should appear at
// that level.
struct LevelCase {
    const char* name;
    ZEL8::int32_t level;
    bool version;
    bool created;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class ModuleLogLevel : public ModuleLifecycle, public testing::WithParamInterface<LevelCase> {};

TEST_P(ModuleLogLevel, WritesOnlyMessagesAtOrAboveTheLoggersLevel) {
    const LevelCase& c = GetParam();
    // Set before Initialize, so both start-up messages meet this level; at LOG_INFO the info-level
    // version line passes but the debug-level creation message does not.
    m_host.logger.SetLevel(c.level);
    ASSERT_EQ(Initialize(m_host), ZEL8::ENotError);

    bool version = false;
    for (const auto& entry : m_host.logger.Entries()) {
        // The version line is searched for among all entries rather than at a fixed index.
        version = version || IsVersionLine(entry.text);
    }
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(m_host.logger.Contains("Module was created"), c.created);
}

INSTANTIATE_TEST_SUITE_P(Levels, ModuleLogLevel,
                         testing::Values(LevelCase{"Debug", ZEL8::LOG_DEBUG, true, true},
                                         LevelCase{"Info", ZEL8::LOG_INFO, true, false},
                                         LevelCase{"Warning", ZEL8::LOG_WARNING, false, false},
                                         LevelCase{"Error", ZEL8::LOG_ERROR, false, false}),
                         [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

struct UnknownType {
    const char* name;
    const char* type;
};

// Prints the type in quotes, so a trailing space or an empty name stays visible in test output.
void PrintTo(const UnknownType& c, std::ostream* os) { *os << '"' << c.type << '"'; }

class ModuleUnknownDetector : public ModuleLifecycle, public testing::WithParamInterface<UnknownType> {};

// Each unknown type name yields null, exactly one error entry from CreateDetector, and no event
// created through the host's event factory.
TEST_P(ModuleUnknownDetector, AnswersNullAndLogsNoSuchDetector) {
    ASSERT_EQ(Initialize(m_host), ZEL8::ENotError);
    // Cleared after initialisation, so only CreateDetector's entries are counted.
    m_host.logger.Clear();

    EXPECT_EQ(m_module.Module()->CreateDetector(GetParam().type, &m_host.events), nullptr);
    const auto entries = m_host.logger.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, ZEL8::LOG_ERROR);
    EXPECT_EQ(entries[0].file, "Detectors/PivotFaceDetector/src/Module");
    EXPECT_EQ(entries[0].function, "CreateDetector");
    EXPECT_EQ(entries[0].text, "Error during detector creation: No such detector.");
    EXPECT_EQ(m_host.events.Size(), 0u);
}

// Type names are compared whole and case-sensitively.
INSTANTIATE_TEST_SUITE_P(
    Types, ModuleUnknownDetector,
    testing::Values(UnknownType{"LowerCase", "pivotfacedetector"}, UnknownType{"EvasionLowerCase", "faceevasiondetector"},
                    UnknownType{"TrailingSpace", "PivotFaceDetector "}, UnknownType{"Prefix", "PivotFace"},
                    UnknownType{"Empty", ""}, UnknownType{"Unknown", "OspFaceSearch"}),
    [](const testing::TestParamInfo<UnknownType>& info) { return std::string(info.param.name); });

// A null type name also yields null with one error; only the message prefix is fixed, so the
// reason that follows is not pinned down.
TEST_F(ModuleLifecycle, NullDetectorTypeAnswersNullWithOneError) {
    ASSERT_EQ(Initialize(m_host), ZEL8::ENotError);
    m_host.logger.Clear();

    EXPECT_EQ(m_module.Module()->CreateDetector(nullptr, &m_host.events), nullptr);
    const auto entries = m_host.logger.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, ZEL8::LOG_ERROR);
    EXPECT_EQ(entries[0].text.rfind("Error during detector creation: ", 0), 0u) << entries[0].text;
}

// A host that passes no event factory gets no detector of either type, and
// no crash on a first frame or on Destroy.
class ModuleNullEventFactory : public ModuleLifecycle, public testing::WithParamInterface<const char*> {};

// Both known type names are tried, so a null event factory refuses even a detector type that
// exists.
TEST_P(ModuleNullEventFactory, AnswersNullWithTheReason) {
    ASSERT_EQ(Initialize(m_host), ZEL8::ENotError);
    m_host.logger.Clear();

    EXPECT_EQ(m_module.Module()->CreateDetector(GetParam(), nullptr), nullptr);
    const auto entries = m_host.logger.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, ZEL8::LOG_ERROR);
    EXPECT_EQ(entries[0].function, "CreateDetector");
    EXPECT_EQ(entries[0].text, "Error during detector creation: Detector event factory is null.");
}

INSTANTIATE_TEST_SUITE_P(Types, ModuleNullEventFactory, testing::Values("PivotFaceDetector", "FaceEvasionDetector"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
