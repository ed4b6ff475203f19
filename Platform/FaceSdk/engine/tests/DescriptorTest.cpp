/*
 * Checks that descriptors survive a trip through save and load, that damaged or foreign blobs are
 * refused with the expected error, and how matching behaves. A byte-vector archive stands in for
 * files so tests can cut, flip or overwrite single bytes of a saved blob. The fixture builds an
 * engine from the shipped settings, makes descriptors from a seed, and passes them through
 * `serialize` and `load`. Later tests pin the checksum to standard CRC-32 and check that changes
 * to the model setting reach the next descriptor created.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include <boost/crc.hpp>

#include "fsdk/IFaceEngine.h"

namespace {

using Error = fsdk::ISerializableObject::Error;

// Archive over a byte vector; reads and writes refuse to pass its end.
class BufferArchive final : public fsdk::IArchive {
public:
    explicit BufferArchive(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    bool write(const void* from, size_t size) override {
        // `pos` never passes `data.size()`, so this subtraction cannot wrap. A write longer than
        // the space left fails without copying any byte.
        if (data.size() - pos < size)
            return false;
        std::memcpy(data.data() + pos, from, size);
        pos += size;
        return true;
    }
    bool read(void* to, size_t size) override {
        // The same bound as `write`. A short read leaves `pos` where it was, so a failed load
        // consumes nothing.
        if (data.size() - pos < size)
            return false;
        std::memcpy(to, data.data() + pos, size);
        pos += size;
        return true;
    }
    std::vector<uint8_t> data;
    size_t pos = 0;
};

class DescriptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Descriptors and matchers need no model files: an engine over the
        // shipped settings is enough.
        auto e = fsdk::createFaceEngine(PIVOT_SOURCE_DIR "/Platform/FaceSdk/data");
        ASSERT_TRUE(e.isOk()) << e.what();
        m_engine = e.getValue();
        m_matcher = m_engine->createMatcher().getValue();
    }

    // Fills every element with sin(seed·(i+1))·0.1, so values stay within ±0.1 and the same seed
    // always gives the same descriptor. For example seed 0.3 gives about 0.0296 at i = 0. Seed 0
    // gives all zeros.
    fsdk::IDescriptorPtr make(float seed) {
        auto d = m_engine->createDescriptor().getValue();
        std::vector<float> v(fsdk::kDescriptorLength);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = std::sin(seed * (i + 1)) * 0.1f;
        EXPECT_TRUE(d->setDescriptor(v.data(), static_cast<uint32_t>(v.size())));
        return d;
    }

    std::vector<uint8_t> serialize(const fsdk::IDescriptorPtr& d, uint32_t flags = fsdk::ISerializableObject::Default) {
        fsdk::Sizer sizer;
        d->getSize(sizer, flags);
        // The archive is sized exactly to the `Sizer`'s count. A `save` that wrote more than
        // `getSize` reported would fail here.
        BufferArchive out(std::vector<uint8_t>(sizer.getBytes()));
        EXPECT_TRUE(d->save(&out, flags).isOk());
        // Checks that `save` filled the archive exactly, so the reported size and the written
        // bytes agree.
        EXPECT_EQ(out.pos, sizer.getBytes());
        return out.data;
    }

    // Loads into a fresh descriptor with default flags and returns only the error code. `into`
    // receives the descriptor even when loading failed.
    Error load(const std::vector<uint8_t>& bytes, fsdk::IDescriptorPtr* into = nullptr) {
        auto d = m_engine->createDescriptor().getValue();
        BufferArchive in(bytes);
        const auto r = d->load(&in);
        if (into)
            *into = d;
        return r.getError();
    }

    fsdk::IFaceEnginePtr m_engine;
    fsdk::IDescriptorMatcherPtr m_matcher;
};

TEST_F(DescriptorTest, RoundTripKeepsEveryValue) {
    auto d = make(0.3f);
    const auto blob = serialize(d);
    fsdk::IDescriptorPtr back;
    ASSERT_EQ(load(blob, &back), Error::Ok);
    std::vector<float> a(fsdk::kDescriptorLength), b(fsdk::kDescriptorLength);
    ASSERT_TRUE(d->getDescriptor(a.data(), fsdk::kDescriptorLength));
    ASSERT_TRUE(back->getDescriptor(b.data(), fsdk::kDescriptorLength));
    EXPECT_EQ(a, b);
    const auto m = m_matcher->match(d.get(), back.get());
    ASSERT_TRUE(m.isOk());
    // An exact round trip gives distance zero, not just a small one.
    EXPECT_EQ(m.getValue().distance, 0.f);
    EXPECT_GT(m.getValue().similarity, 0.99f);
}

TEST_F(DescriptorTest, DamagedBlobsAreRefusedWithTheirError) {
    const auto good = serialize(make(0.7f));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Error expected;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, Error::ArchiveRead});
    // The test names treat byte 0 as the magic, byte 4 as the model version and byte 8 as the
    // value count. The cases below overwrite those offsets.
    cases.push_back({"truncated header", {good.begin(), good.begin() + 6}, Error::ArchiveRead});
    cases.push_back({"truncated values", {good.begin(), good.end() - 5}, Error::ArchiveRead});
    auto flipped = good;
    // Byte 100 lies among the values. Flipping one bit there must be caught by the checksum rather
    // than loaded silently.
    flipped[100] ^= 0x10;
    cases.push_back({"flipped value bit", flipped, Error::Signature});
    auto magic = good;
    magic[0] = 'X';
    cases.push_back({"foreign magic", magic, Error::Signature});
    auto version = good;
    version[4] = 58;
    cases.push_back({"other model", version, Error::Signature});
    auto count = good;
    count[8] = 127;
    // A wrong count is reported as `Size`, unlike the other header damage, which is reported as
    // `Signature`.
    cases.push_back({"other length", count, Error::Size});
    std::vector<uint8_t> text(good.size(), 'a');
    cases.push_back({"text", text, Error::Signature});
    for (const auto& c : cases)
        EXPECT_EQ(load(c.bytes), c.expected) << c.name;

    auto d = m_engine->createDescriptor().getValue();
    // A null archive is reported before any reading, with its own error and text.
    EXPECT_EQ(d->load(nullptr).getError(), Error::InputArchive);
    EXPECT_STREQ(d->load(nullptr).what(), "Input archive is nullptr");
}

TEST_F(DescriptorTest, ErrorTexts) {
    struct {
        Error e;
        const char* text;
    } cases[] = {{Error::Size, "Size error"},
                 {Error::Signature, "Signature error"},
                 {Error::ArchiveRead, "Error during archive reading"},
                 {Error::InputArchive, "Input archive is nullptr"},
                 {Error::ArchiveWrite, "Error during archive writing"},
                 {static_cast<Error>(77), "Unknown error"}};
    // An out-of-range value such as 77 must still give a text, "Unknown error", rather than fail.
    for (const auto& c : cases)
        EXPECT_STREQ(fsdk::Result<Error>(c.e).what(), c.text);
    EXPECT_STREQ(fsdk::Result<fsdk::FSDKError>(fsdk::FSDKError::InvalidImage).what(), "Invalid image");
}

TEST_F(DescriptorTest, SaveIntoTooSmallArchiveFailsWithoutOverrun) {
    auto d = make(0.1f);
    fsdk::Sizer sizer;
    d->getSize(sizer);
    // One byte short of the needed size. The save must fail with `ArchiveWrite`, and `pos` staying
    // at 0 shows that nothing was written partially.
    BufferArchive small(std::vector<uint8_t>(sizer.getBytes() - 1, 0));
    EXPECT_EQ(d->save(&small).getError(), Error::ArchiveWrite);
    EXPECT_EQ(small.pos, 0u);
}

TEST_F(DescriptorTest, NoSignatureFormIsShorterAndLoadsWithTheSameFlag) {
    auto d = make(0.2f);
    const auto plain = serialize(d, fsdk::ISerializableObject::NoSignature);
    // Without the signature the blob is 8 bytes shorter. It loads only when the same flag is
    // passed to `load`.
    EXPECT_EQ(plain.size() + 8, serialize(d).size());
    auto back = m_engine->createDescriptor().getValue();
    BufferArchive in(plain);
    EXPECT_TRUE(back->load(&in, fsdk::ISerializableObject::NoSignature).isOk());
    EXPECT_EQ(m_matcher->match(d.get(), back.get()).getValue().distance, 0.f);
}

TEST_F(DescriptorTest, SimilarityFallsWithDistanceWithinZeroAndOne) {
    auto a = make(0.5f);
    // Starts above any similarity, so the first comparison always passes. Seeds move further from
    // 0.5 in turn, so similarity must never rise.
    float last = 2.f;
    for (float seed : {0.5f, 0.51f, 0.55f, 0.9f, 3.f}) {
        const auto m = m_matcher->match(a.get(), make(seed).get()).getValue();
        EXPECT_GE(m.similarity, 0.f);
        EXPECT_LE(m.similarity, 1.f);
        EXPECT_LE(m.similarity, last);
        last = m.similarity;
    }
    auto empty = m_engine->createDescriptor().getValue();
    EXPECT_EQ(m_matcher->match(a.get(), empty.get()).getError(), fsdk::FSDKError::InvalidDescriptor);
    EXPECT_EQ(m_matcher->match(a.get(), nullptr).getError(), fsdk::FSDKError::InvalidDescriptor);
    // 12 is not a supported model version, so creation fails instead of giving a descriptor.
    EXPECT_EQ(m_engine->createDescriptor(12).getError(), fsdk::FSDKError::UnsupportedModelVersion);
}

// Stored blobs outlive the code that wrote them: the checksum stays the
// standard CRC-32 of everything before it, least significant byte first.
TEST_F(DescriptorTest, ChecksumIsStandardCrc32) {
    for (float seed : {0.f, 0.3f, 2.5f}) {
        const auto blob = serialize(make(seed));
        ASSERT_GT(blob.size(), 4u);
        boost::crc_32_type crc;
        crc.process_bytes(blob.data(), blob.size() - 4);
        const uint32_t expected = crc.checksum();
        const uint8_t* tail = blob.data() + blob.size() - 4;
        // Assembles the last four bytes least significant first, so the check holds whatever the
        // host's byte order is.
        const uint32_t stored = uint32_t(tail[0]) | uint32_t(tail[1]) << 8 | uint32_t(tail[2]) << 16 |
                                uint32_t(tail[3]) << 24;
        EXPECT_EQ(stored, expected) << "seed " << seed;
    }
}

// The model is looked up once and kept: changes of the engine's settings,
// in place or by another provider, must still reach the next descriptor.
TEST_F(DescriptorTest, NewDescriptorsFollowModelSettingChanges) {
    fsdk::ISettingsProvider* conf = m_engine->getSettingsProvider();
    ASSERT_NE(conf, nullptr);
    ASSERT_TRUE(m_engine->createDescriptor().isOk());
    // Setting model 60 in place must make the next creations fail, on the first try and on a
    // repeat. 59 then succeeds again.
    conf->setValue("DescriptorFactory::Settings", "model", fsdk::ISettingsProvider::Value(60));
    EXPECT_EQ(m_engine->createDescriptor().getError(), fsdk::FSDKError::UnsupportedModelVersion);
    EXPECT_EQ(m_engine->createDescriptor().getError(), fsdk::FSDKError::UnsupportedModelVersion);
    conf->setValue("DescriptorFactory::Settings", "model", fsdk::ISettingsProvider::Value(59));
    EXPECT_TRUE(m_engine->createDescriptor().isOk());

    auto other = fsdk::createSettingsProvider(nullptr).getValue();
    other->setValue("DescriptorFactory::Settings", "model", fsdk::ISettingsProvider::Value(58));
    // Switching to another provider whose model is 58 must also take effect at once.
    ASSERT_TRUE(m_engine->setSettingsProvider(other.get()).isOk());
    EXPECT_EQ(m_engine->createDescriptor().getError(), fsdk::FSDKError::UnsupportedModelVersion);
    other->clear();  // no model key: the SDK's own
    EXPECT_TRUE(m_engine->createDescriptor().isOk());
    // With no provider at all, creation falls back to a working default.
    ASSERT_TRUE(m_engine->setSettingsProvider(nullptr).isOk());
    EXPECT_TRUE(m_engine->createDescriptor().isOk());
}

}  // namespace
