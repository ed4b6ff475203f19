/*
 * Checks the VAZiridor adapter types against the SDK. Serializer is a bounded archive over caller
 * memory: each read or write is expected to move the whole requested count or be refused without
 * moving, and zero-byte calls pass. An archive built over a const pointer refuses any non-empty
 * write. Image wraps an fsdk::Image, shares its pixels and encodes a JPEG into memory of RawSize
 * bytes. The descriptor tests build a face engine in SetUp, fill a descriptor, write it with
 * Descriptor::Write and load it back through a reading Serializer.
 */
#include "TypesImpl.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "fsdk/FaceEngine.h"

namespace {

using VAZiridor::Serializer;

TEST(Serializer, ExactFitWriteSucceedsAndOneMoreByteIsRefused) {
    std::vector<uint8_t> memory(8, 0xEE);
    // Only the first 6 of the 8 bytes belong to the archive, so the two trailing 0xEE bytes show
    // whether anything lands past that limit.
    Serializer archive(memory.data(), 6);
    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(archive.write(bytes, 4));
    ASSERT_TRUE(archive.write(bytes + 4, 2));
    EXPECT_EQ(archive.Left(), 0u);
    // With Left() at 0, one more byte is refused, yet a zero-byte write still passes.
    EXPECT_FALSE(archive.write(bytes, 1));
    EXPECT_TRUE(archive.write(bytes, 0));
    EXPECT_EQ(memory, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xEE, 0xEE}));
}

TEST(Serializer, RefusedWriteLeavesPositionAndCount) {
    std::vector<uint8_t> memory(4, 0);
    Serializer archive(memory.data(), memory.size());
    const uint8_t bytes[5] = {9, 9, 9, 9, 9};
    ASSERT_TRUE(archive.write(bytes, 1));
    // Four bytes against the 3 left is refused whole, with no partial copy: bytes 1..3 stay 0 and
    // Left() stays 3.
    EXPECT_FALSE(archive.write(bytes, 4));
    EXPECT_EQ(archive.Left(), 3u);
    EXPECT_EQ(memory, (std::vector<uint8_t>{9, 0, 0, 0}));
    // The next write still goes right after the first byte.
    const uint8_t two[2] = {7, 8};
    ASSERT_TRUE(archive.write(two, 2));
    EXPECT_EQ(memory, (std::vector<uint8_t>{9, 7, 8, 0}));
}

TEST(Serializer, ReadsNeverPassTheEnd) {
    // The archive sees only the first 5 bytes; the rest must never be read.
    const std::vector<uint8_t> blob = {1, 2, 3, 4, 5, 0xBA, 0xD0};
    Serializer archive(blob.data(), 5);
    uint8_t out[8] = {};
    ASSERT_TRUE(archive.read(out, 3));
    // Only 2 of the 5 bytes remain, so asking for 3 fails and copies nothing; out[3] and out[4]
    // are filled only by the next read.
    EXPECT_FALSE(archive.read(out, 3));
    EXPECT_EQ(archive.Left(), 2u);
    ASSERT_TRUE(archive.read(out + 3, 2));
    EXPECT_FALSE(archive.read(out, 1));
    EXPECT_TRUE(archive.read(out, 0));
    // out[5] keeps its initial zero, so no read went past byte 5 of the blob.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0}));
}

TEST(Serializer, ReadArchiveRefusesWrites) {
    const std::vector<uint8_t> blob(4, 1);
    Serializer archive(blob.data(), blob.size());
    const uint8_t byte = 2;
    EXPECT_FALSE(archive.write(&byte, 1));
    EXPECT_TRUE(archive.write(&byte, 0));
    EXPECT_EQ(blob, std::vector<uint8_t>(4, 1));
}

// Builds an RGB image with red rising left to right, green rising top to bottom and blue fixed at
// 128, so the JPEG has varied content. max(1, ...) keeps a side of 1 from dividing by zero. For
// width 40, x = 39 gives 39 * 255 / 39 = 255 and x = 20 gives 5100 / 39 = 130.
fsdk::Image Gradient(int width, int height) {
    fsdk::Image image(width, height, fsdk::Format::R8G8B8);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.getScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
            row[3 * x + 2] = 128;
        }
    }
    return image;
}

TEST(Image, ValidityAndSizes) {
    // A default-built fsdk::Image has no pixels, so the wrapper reports invalid.
    EXPECT_FALSE(VAZiridor::Image(fsdk::Image()).IsValid());
    VAZiridor::Image image(Gradient(40, 30));
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.Size().width, 40);
    EXPECT_EQ(image.Size().height, 30);
    // Three bytes per R8G8B8 pixel: 40 * 30 * 3 = 3600.
    EXPECT_EQ(image.RawSize(), 40u * 30u * 3u);
    EXPECT_EQ(image.Data(), image.buffer.getData());
}

TEST(Image, SharesPixelsWithTheSource) {
    fsdk::Image source = Gradient(8, 8);
    VAZiridor::Image image(source);
    EXPECT_TRUE(image.buffer.isSharedWith(source));
    // The count of 2 is the source and the wrapper's buffer holding the same pixel storage.
    EXPECT_EQ(source.getRefCount(), 2);
}

TEST(Image, JpegIsWrittenFromOffsetZeroAndTheRestIsKept) {
    VAZiridor::Image image(Gradient(96, 64));
    // WriteAsJpeg gets only a pointer and may use RawSize bytes, so 16 extra 0xAB bytes guard the
    // area beyond.
    std::vector<uint8_t> blob(image.RawSize() + 16, 0xAB);
    ASSERT_TRUE(image.WriteAsJpeg(blob.data()));
    EXPECT_EQ(blob[0], 0xFF);
    EXPECT_EQ(blob[1], 0xD8);
    // The JPEG ends with its EOI marker; every byte after it keeps its value.
    size_t end = 0;
    // Takes the last FF D9 pair inside the first RawSize bytes as the end. The 0xAB filler can
    // never form that pair.
    for (size_t i = 2; i + 1 < image.RawSize(); ++i) {
        if (blob[i] == 0xFF && blob[i + 1] == 0xD9) {
            end = i + 2;
        }
    }
    ASSERT_GT(end, 0u);
    EXPECT_TRUE(std::all_of(blob.begin() + end, blob.end(), [](uint8_t b) { return b == 0xAB; }));

    fsdk::Image decoded;
    // Decoding exactly the first `end` bytes proves the stream is complete and keeps the 96 x 64
    // size.
    ASSERT_TRUE(decoded.loadFromMemory(blob.data(), end).isOk());
    EXPECT_EQ(decoded.getWidth(), 96);
    EXPECT_EQ(decoded.getHeight(), 64);
}

TEST(Image, JpegThatDoesNotFitGivesFalseAndNeverWritesPastRawSize) {
    VAZiridor::Image image(Gradient(2, 2));  // 12 raw bytes: no JPEG fits
    std::vector<uint8_t> blob(image.RawSize() + 32, 0xAB);
    EXPECT_FALSE(image.WriteAsJpeg(blob.data()));
    // The check starts at RawSize: the first 12 bytes are the room the encoder was given, and only
    // the 32 beyond must keep 0xAB.
    EXPECT_TRUE(std::all_of(blob.begin() + image.RawSize(), blob.end(), [](uint8_t b) { return b == 0xAB; }));
}

TEST(Image, InvalidImageIsNotEncoded) {
    // Braces are needed here, because with parentheses this line would declare a function rather
    // than an object.
    VAZiridor::Image image{fsdk::Image()};
    uint8_t byte = 0;
    // One byte of storage is enough, because an invalid image must be refused before anything is
    // written.
    EXPECT_FALSE(image.WriteAsJpeg(&byte));
}

class DescriptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto engine = fsdk::createFaceEngine(PIVOT_SOURCE_DIR "/Platform/FaceSdk/data");
        ASSERT_TRUE(engine.isOk()) << engine.what();
        m_engine = engine.getValue();
        auto descriptor = m_engine->createDescriptor(VAZiridor::EXTRACTOR_ALG);
        ASSERT_TRUE(descriptor.isOk()) << descriptor.what();
        m_descriptor.buffer = descriptor.getValue();
        // Uses kDescriptorLength when the SDK reports a length of 0. iota from 0.5 gives 0.5, 1.5,
        // 2.5 and so on: distinct nonzero values, so a wrong copy shows.
        std::vector<float> values(m_descriptor.buffer->getDescriptorLength() == 0 ? fsdk::kDescriptorLength
                                                                                   : m_descriptor.buffer->getDescriptorLength());
        std::iota(values.begin(), values.end(), 0.5f);
        ASSERT_TRUE(m_descriptor.buffer->setDescriptor(values.data(), static_cast<uint32_t>(values.size())));
    }

    // The engine lives through the test so that more descriptors of the same algorithm can be made
    // for reloading.
    fsdk::IFaceEnginePtr m_engine;
    VAZiridor::Descriptor m_descriptor;
};

TEST_F(DescriptorTest, WriteFillsExactlySizeBytesWithTheSdkSerialization) {
    // Size() must equal what the SDK's Sizer counts for Default flags.
    const uint32_t size = m_descriptor.Size();
    fsdk::Sizer sizer;
    m_descriptor.buffer->getSize(sizer, fsdk::ISerializableObject::Default);
    EXPECT_EQ(size, sizer.getBytes());

    std::vector<uint8_t> blob(size + 8, 0xAB);
    ASSERT_TRUE(m_descriptor.Write(blob.data()));
    EXPECT_TRUE(std::all_of(blob.begin() + size, blob.end(), [](uint8_t b) { return b == 0xAB; }));
    // Default flags: the signature is in the blob.
    EXPECT_EQ(std::memcmp(blob.data(), "FSDD", 4), 0);

    // A reader with the same flags gets the same values back.
    auto copy = m_engine->createDescriptor(VAZiridor::EXTRACTOR_ALG).getValue();
    // The const pointer selects the reading archive, limited to the written size.
    Serializer reader(static_cast<const uint8_t*>(blob.data()), size);
    ASSERT_TRUE(copy->load(&reader, fsdk::ISerializableObject::Default).isOk());
    std::vector<float> a(fsdk::kDescriptorLength), b(fsdk::kDescriptorLength);
    ASSERT_TRUE(m_descriptor.buffer->getDescriptor(a.data(), fsdk::kDescriptorLength));
    ASSERT_TRUE(copy->getDescriptor(b.data(), fsdk::kDescriptorLength));
    EXPECT_EQ(a, b);
}

TEST_F(DescriptorTest, LoadingATruncatedBlobIsRefused) {
    std::vector<uint8_t> blob(m_descriptor.Size());
    ASSERT_TRUE(m_descriptor.Write(blob.data()));
    auto copy = m_engine->createDescriptor(VAZiridor::EXTRACTOR_ALG).getValue();
    // The reader stops one byte short, so the SDK's load meets a refused read and must report
    // failure.
    Serializer reader(static_cast<const uint8_t*>(blob.data()), blob.size() - 1);
    EXPECT_FALSE(copy->load(&reader, fsdk::ISerializableObject::Default).isOk());
}

}  // namespace
