/*
 * Tests the settings reader: sectioned "key = value" files, typed values with defaults for missing
 * keys, changes made only in memory until save, saving and reloading, refusal of missing or
 * malformed files, conversions between value types, and the replaceable factory behind
 * createSettingsProvider. The fixture gives each test its own temporary directory, named by
 * process id and test name, and removes it afterwards, so tests running at the same time do not
 * share files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fsdk/ISettingsProvider.h"

namespace {

namespace fs = std::filesystem;
using Value = fsdk::ISettingsProvider::Value;

class SettingsProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep the directories apart, both across the
        // tests of one run and across runs happening at the same time.
        m_dir = fs::temp_directory_path() /
                ("fsdk-settings-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& text) {
        const auto path = (m_dir / name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path) << text;
        return path;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_dir;
};

TEST_F(SettingsProviderTest, ReadsTypedValuesBySection) {
    // Covers full-line and trailing # comments, a quoted string stored without its quotes, spaces
    // around '=' or none, a section name containing "::", and an unquoted value of several words.
    const auto path = write("a.conf",
                            "# comment\n"
                            "[Runtime]\n"
                            "numThreads = 4   # trailing note\n"
                            "deviceClass = \"gpu\"\n"
                            "scale = 0.25\n"
                            "enabled = true\n"
                            "\n"
                            "[FaceDetV1::Settings]\n"
                            "minFaceSize=50\n"
                            "name = some words\n");
    auto r = fsdk::createSettingsProvider(path.c_str());
    ASSERT_TRUE(r.isOk()) << r.what();
    auto p = r.getValue();
    // An unquoted 4 is typed Int, not a string.
    EXPECT_EQ(p->getValue("Runtime", "numThreads").getType(), Value::Type::Int);
    EXPECT_EQ(p->getValue("Runtime", "numThreads").asInt(), 4);
    EXPECT_EQ(p->getValue("Runtime", "deviceClass").asString(), "gpu");
    EXPECT_FLOAT_EQ(p->getValue("Runtime", "scale").asFloat(), 0.25f);
    EXPECT_TRUE(p->getValue("Runtime", "enabled").asBool());
    EXPECT_EQ(p->getValue("FaceDetV1::Settings", "minFaceSize").asInt(), 50);
    EXPECT_EQ(p->getValue("FaceDetV1::Settings", "name").asString(), "some words");
    EXPECT_TRUE(p->getValue("Runtime", "missing").isNull());
    // A missing key is a null value, so asInt falls back to the default given.
    EXPECT_EQ(p->getValue("Runtime", "missing").asInt(17), 17);
    EXPECT_STREQ(p->getDefaultPath(), path.c_str());
}

TEST_F(SettingsProviderTest, SetValueChangesMemoryOnlyAndSaveRoundTrips) {
    const std::string original = "[other]\ndetector-step = 7\n";
    const auto path = write("track.conf", original);
    auto p = fsdk::createSettingsProvider(path.c_str()).getValue();
    // setValue may add keys and whole sections that the file never had.
    p->setValue("other", "detector-step", Value(3));
    p->setValue("other", "tracker-type", Value("kitTracker"));
    p->setValue("detectors", "use-face-detector", Value(true));
    p->setValue("q", "text", Value("with \"quotes\" and \\ slash"));
    p->setValue("q", "ratio", Value(1.5f));
    EXPECT_EQ(read(path), original);  // the file is not written

    const auto saved = (m_dir / "saved.conf").string();
    // Saving to another path and reloading must give equal values for every section and key. The
    // text with quotes and a backslash survives the trip, and 1.5f stays typed Float.
    ASSERT_TRUE(p->save(saved.c_str()));
    auto q = fsdk::createSettingsProvider(saved.c_str()).getValue();
    for (const auto& section : p->getSections())
        for (const auto& key : p->getKeys(section.c_str()))
            EXPECT_EQ(q->getValue(section.c_str(), key.c_str()), p->getValue(section.c_str(), key.c_str()))
                << section << "/" << key;
    EXPECT_EQ(q->getValue("other", "detector-step").asInt(), 3);
    EXPECT_EQ(q->getValue("q", "text").asString(), "with \"quotes\" and \\ slash");
    EXPECT_EQ(q->getValue("q", "ratio").getType(), Value::Type::Float);
}

TEST_F(SettingsProviderTest, RefusesMissingAndMalformedFiles) {
    EXPECT_EQ(fsdk::createSettingsProvider((m_dir / "none.conf").string().c_str()).getError(),
              fsdk::FSDKError::InvalidPath);
    // In order: a key before any section, an unclosed section header, a line without '=', and an
    // unterminated quote. Each one overwrites the same bad.conf.
    const char* bad[] = {"key = 1\n", "[open\n", "[s]\njust words\n", "[s]\nk = \"unterminated\n"};
    for (const char* text : bad) {
        const auto path = write("bad.conf", text);
        EXPECT_EQ(fsdk::createSettingsProvider(path.c_str()).getError(), fsdk::FSDKError::InvalidSettingsProvider)
            << text;
    }
    // A null path gives an empty provider and not an error. Saving into a directory that does not
    // exist returns false.
    auto empty = fsdk::createSettingsProvider(nullptr);
    ASSERT_TRUE(empty.isOk());
    EXPECT_TRUE(empty.getValue()->isEmpty());
    EXPECT_FALSE(empty.getValue()->save((m_dir / "no" / "such" / "dir.conf").string().c_str()));
}

TEST_F(SettingsProviderTest, ValuesConvertBetweenTypes) {
    EXPECT_EQ(Value("12").asInt(), 12);
    // A float converts to an int by truncation, so 2.9 becomes 2.
    EXPECT_EQ(Value(2.9f).asInt(), 2);
    EXPECT_TRUE(Value(1).asBool());
    EXPECT_EQ(Value(true).asInt(), 1);
    // Text that is not a number falls back to the default given.
    EXPECT_EQ(Value("x").asInt(-1), -1);
    EXPECT_EQ(Value(7).asString(), "7");
}

TEST_F(SettingsProviderTest, FactorySeamReplacesAndRestores) {
    auto previous = fsdk::setSettingsProviderFactory(
        [](const char*) { return fsdk::ResultValue<fsdk::FSDKError, fsdk::ISettingsProviderPtr>(fsdk::FSDKError::Internal); });
    EXPECT_FALSE(previous);
    EXPECT_EQ(fsdk::createSettingsProvider(nullptr).getError(), fsdk::FSDKError::Internal);
    fsdk::setSettingsProviderFactory(nullptr);
    EXPECT_TRUE(fsdk::createSettingsProvider(nullptr).isOk());
}

}  // namespace
