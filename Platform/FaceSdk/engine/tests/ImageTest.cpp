/*
 * Tests fsdk::Image: reference-counted pixels shared by copies, moves that leave the source empty,
 * wrapping or copying caller memory, the recycling of frame-sized buffers and how AddressSanitizer
 * builds differ, geometry and argument errors, and JPEG output through archives. MemoryArchive
 * stands for fixed-size output memory, and gradient gives content that JPEG keeps closely enough
 * to compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <turbojpeg.h>

#include "fsdk/Image.h"
#include "fsdk/Sizer.h"

#include "AsanRuntime.h"

namespace {

using fsdk::Format;
using fsdk::Image;

// Archive over caller memory that refuses writes past its end.
class MemoryArchive final : public fsdk::IArchive {
public:
    // Filled with 0xAB so a test can tell bytes that were never written.
    explicit MemoryArchive(size_t capacity) : buffer(capacity, 0xAB) {}
    bool write(const void* data, size_t size) override {
        // A write that does not fit is refused whole; comparing the room left avoids overflowing
        // used + size, and used never exceeds the buffer's size.
        if (buffer.size() - used < size)
            return false;
        std::memcpy(buffer.data() + used, data, size);
        used += size;
        return true;
    }
    // Reading always fails; the archive is only used for output.
    bool read(void*, size_t) override { return false; }
    std::vector<uint8_t> buffer;
    size_t used = 0;
};

// A smooth colour gradient: JPEG keeps it closely.
Image gradient(int w, int h) {
    Image img(w, h, Format::R8G8B8);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = img.getScanLine(y);
        for (int x = 0; x < w; ++x) {
            // Red rises along each row, green down the columns and blue stays at 128: for w 64, x
            // 63 gives 63*255/64 = 251.
            row[3 * x] = static_cast<uint8_t>(x * 255 / w);
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / h);
            row[3 * x + 2] = 128;
        }
    }
    return img;
}

TEST(ImageTest, AllocatedPixelsAreSharedByCopiesAndFreedWithTheLast) {
    Image a(40, 30, Format::R8G8B8);
    ASSERT_TRUE(a.isValid());
    // Rows are packed with no padding: 40*30*3 = 3600 bytes.
    EXPECT_EQ(a.getDataSize(), 40u * 30u * 3u);
    EXPECT_TRUE(a.ownsData());
    // A copy shares the pixels and raises the count to 2, so a write through b shows in a.
    Image b = a;
    EXPECT_TRUE(b.isSharedWith(a));
    EXPECT_EQ(a.getRefCount(), 2);
    static_cast<uint8_t*>(b.getData())[5] = 42;
    EXPECT_EQ(static_cast<const uint8_t*>(a.getData())[5], 42);
    // clone makes its own pixels, carrying the 42 across.
    Image c = a.clone();
    EXPECT_FALSE(c.isSharedWith(a));
    EXPECT_EQ(static_cast<const uint8_t*>(c.getData())[5], 42);
    // Releasing b leaves a as the only owner.
    b.reset();
    EXPECT_EQ(a.getRefCount(), 1);
}

// A moved-from image that still reported its pixels let callers read memory
// the destination alone owned (and freed).
TEST(ImageTest, MovingLeavesTheSourceEmpty) {
    std::vector<uint8_t> caller(8 * 4 * 3, 5);
    struct Case {
        const char* name;
        Image source;
    };
    // A small owned image, a frame-sized one from the recycled path, and caller memory that is
    // wrapped.
    Case cases[] = {{"owned", Image(8, 4, Format::R8G8B8)},
                    {"frame", Image(1280, 720, Format::R8G8B8)},
                    {"wrapped", Image(8, 4, Format::R8G8B8, caller.data(), false)}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.source.isValid());
        const void* pixels = c.source.getData();
        // A move adds no owner, so the destination must report the same count the source had.
        const long owners = c.source.getRefCount();

        Image constructed(std::move(c.source));
        EXPECT_EQ(constructed.getData(), pixels);
        EXPECT_EQ(constructed.getRefCount(), owners);
        EXPECT_FALSE(c.source.isValid());
        EXPECT_TRUE(c.source.isNull());
        EXPECT_EQ(c.source.getWidth(), 0);
        EXPECT_EQ(c.source.getDataSize(), 0u);

        // The destination already holds its own 2x2 pixels, which the assignment must release.
        Image assigned(2, 2, Format::R8);
        assigned = std::move(constructed);
        EXPECT_EQ(assigned.getData(), pixels);
        EXPECT_EQ(assigned.getRefCount(), owners);
        EXPECT_FALSE(constructed.isValid());
        EXPECT_TRUE(constructed.isNull());
        EXPECT_EQ(constructed.getHeight(), 0);

        Image& self = assigned;
        assigned = std::move(self);
        EXPECT_EQ(assigned.getData(), pixels) << "moving onto itself keeps the image";
    }
}

TEST(ImageTest, WrapUsesCallerPixelsAndCopyTakesItsOwn) {
    std::vector<uint8_t> pixels(8 * 4 * 3, 9);
    // The last argument picks wrapping (false) or copying (true).
    Image wrapped(8, 4, Format::R8G8B8, pixels.data(), false);
    Image copied(8, 4, Format::R8G8B8, pixels.data(), true);
    ASSERT_TRUE(wrapped.isValid());
    ASSERT_TRUE(copied.isValid());
    EXPECT_EQ(wrapped.getData(), pixels.data());
    EXPECT_FALSE(wrapped.ownsData());
    EXPECT_NE(copied.getData(), pixels.data());
    // Only the wrapped image sees the caller's change; the copy keeps 9.
    pixels[0] = 1;
    EXPECT_EQ(static_cast<const uint8_t*>(wrapped.getData())[0], 1);
    EXPECT_EQ(static_cast<const uint8_t*>(copied.getData())[0], 9);
}

TEST(ImageTest, CopyingItsOwnPixelsKeepsThem) {
    Image image(5, 3, Format::R8G8B8);
    ASSERT_TRUE(image.isValid());
    // Filled with 7 so the check below shows what survived create.
    std::fill_n(static_cast<uint8_t*>(image.getData()), image.getDataSize(), uint8_t{7});
    // The source is this image's own, only pixels: read before they go.
    ASSERT_TRUE(image.create(5, 3, Format::R8G8B8, image.getData(), true).isOk());
    const auto* p = static_cast<const uint8_t*>(image.getData());
    EXPECT_TRUE(std::all_of(p, p + image.getDataSize(), [](uint8_t v) { return v == 7; }));
}

// Frame-sized pixels are recycled except under AddressSanitizer, where each
// comes from the allocator so that a use after release is reported.
const bool kFramesRecycled = !fsdk::test::asanRuntimeLoaded();

TEST(ImageTest, FramePixelsAreReusedAndStillZeroedForANewImage) {
    const void* released = nullptr;
    {
        Image frame(1280, 720, Format::R8G8B8);
        ASSERT_TRUE(frame.isValid());
        // Filled with 200 so that any leftover contents would show in the next frame.
        std::fill_n(static_cast<uint8_t*>(frame.getData()), frame.getDataSize(), uint8_t{200});
        released = frame.getData();
    }
    Image next(1280, 720, Format::R8G8B8);
    ASSERT_TRUE(next.isValid());
    if (kFramesRecycled) {
        EXPECT_EQ(next.getData(), released) << "a frame's pixels serve the next frame of the size";
    } else {
        // The sanitizer's quarantine holds the released block back.
        EXPECT_NE(next.getData(), released) << "AddressSanitizer builds keep no frame";
    }
    const auto* p = static_cast<const uint8_t*>(next.getData());
    // Recycled or not, a new image's pixels are all zero, even though 200 was written into them
    // before.
    EXPECT_TRUE(std::all_of(p, p + next.getDataSize(), [](uint8_t v) { return v == 0; }));

    // A copy into reused pixels carries the source whole.
    std::vector<uint8_t> source(next.getDataSize(), 31);
    // Releasing next lets the copy reuse its pixels, which must then hold all 1280*720*3 = 2764800
    // source bytes.
    next = Image();
    Image copied(1280, 720, Format::R8G8B8, source.data(), true);
    ASSERT_TRUE(copied.isValid());
    EXPECT_EQ(std::memcmp(copied.getData(), source.data(), source.size()), 0);
}

// Writing through a released frame's pointer used to land silently in the
// next frame of the size.
TEST(ImageTest, WritingIntoAReleasedFrameIsReportedUnderAddressSanitizer) {
    if (!fsdk::test::asanRuntimeLoaded()) GTEST_SKIP() << "AddressSanitizer builds only";
    // The threadsafe style runs the death statement in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Writes 1000 bytes into a released frame after a new frame of the same size was made; either
    // AddressSanitizer report counts.
    EXPECT_DEATH(
        {
            volatile uint8_t* stale = nullptr;
            {
                Image frame(1920, 1080, Format::R8G8B8);
                stale = static_cast<uint8_t*>(frame.getData());
            }
            Image next(1920, 1080, Format::R8G8B8);
            stale[1000] = 1;
        },
        "heap-use-after-free|use-after-poison");
}

TEST(ImageTest, BadGeometryGivesANullImageAndAnError) {
    struct Case {
        int w, h;
        Format f;
        Image::Error e;
    } cases[] = {{0, 10, Format::R8G8B8, Image::Error::InvalidWidth},
                 {10, -1, Format::R8G8B8, Image::Error::InvalidHeight},
                 {10, 10, Format::Unknown, Image::Error::InvalidFormat},
                 {1 << 16, 10, Format::R8, Image::Error::InvalidWidth}};
    for (const auto& c : cases) {
        Image img;
        EXPECT_EQ(img.create(c.w, c.h, c.f).getError(), c.e) << c.w << "x" << c.h;
        EXPECT_FALSE(img.isValid());
    }
    Image gpu;
    EXPECT_EQ(gpu.create(4, 4, Format::R8G8B8, Image::MemoryResidence::MemoryGPU).getError(),
              Image::Error::InvalidMemory);
    Image none;
    EXPECT_EQ(none.create(4, 4, Format::R8G8B8, nullptr, true).getError(), Image::Error::InvalidDataPtr);
    EXPECT_STREQ(fsdk::Result<Image::Error>(Image::Error::InvalidImage).what(), "Invalid image");
}

TEST(ImageTest, JpegThroughAnArchiveDecodesToThePicture) {
    const Image img = gradient(64, 48);
    // Capacity equals the raw size, 64*48*3 = 9216 bytes; the JPEG must fit in it.
    MemoryArchive archive(img.getDataSize());
    ASSERT_TRUE(img.saveToMemory(Image::Type::JPG, &archive, Image::IC_NO_COMPRESSION).isOk());
    ASSERT_GT(archive.used, 4u);
    EXPECT_EQ(archive.buffer[0], 0xFF);
    EXPECT_EQ(archive.buffer[1], 0xD8);  // JPEG start of image
    EXPECT_EQ(archive.buffer[archive.used - 2], 0xFF);
    EXPECT_EQ(archive.buffer[archive.used - 1], 0xD9);  // end of image

    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> decoded(img.getDataSize());
    // Decodes with libjpeg-turbo on its own terms: width 64, pitch 0 for packed rows, height 48,
    // RGB order.
    ASSERT_EQ(tjDecompress2(tj, archive.buffer.data(), archive.used, decoded.data(), 64, 0, 48, TJPF_RGB, 0), 0);
    tjDestroy(tj);
    const auto* orig = static_cast<const uint8_t*>(img.getData());
    int worst = 0;
    for (size_t i = 0; i < decoded.size(); ++i)
        worst = std::max(worst, std::abs(int(decoded[i]) - int(orig[i])));
    // No channel of any pixel may be more than 6 away from the original.
    EXPECT_LE(worst, 6);

    Image back;
    ASSERT_TRUE(back.loadFromMemory(archive.buffer.data(), archive.used).isOk());
    EXPECT_EQ(back.getWidth(), 64);
    EXPECT_EQ(back.getFormat(), Format::R8G8B8);
}

TEST(ImageTest, JpegThatDoesNotFitIsRefusedAndNothingIsWritten) {
    // 2*2*3 gives an archive of only 12 bytes.
    const Image tiny = gradient(2, 2);  // headers alone exceed 12 bytes
    MemoryArchive archive(tiny.getDataSize());
    const auto r = tiny.saveToMemory(Image::Type::JPG, &archive);
    EXPECT_EQ(r.getError(), Image::Error::FailedToWrite);
    // used at 0 and the 0xAB fill still in place show that no part of the file reached the
    // archive.
    EXPECT_EQ(archive.used, 0u);
    EXPECT_EQ(archive.buffer[0], 0xAB);
}

TEST(ImageTest, SaveRefusesNullArchiveAndNullImage) {
    MemoryArchive archive(1000);
    // Null archive, empty image and Unknown type each give their own error.
    EXPECT_EQ(gradient(4, 4).saveToMemory(Image::Type::JPG, nullptr).getError(), Image::Error::InvalidArchive);
    EXPECT_EQ(Image().saveToMemory(Image::Type::JPG, &archive).getError(), Image::Error::InvalidImage);
    EXPECT_EQ(gradient(4, 4).saveToMemory(Image::Type::Unknown, &archive).getError(), Image::Error::InvalidType);
}

TEST(ImageTest, SmallerCompressionLevelsGiveSmallerFiles) {
    const Image img = gradient(200, 150);
    // Passed where an archive goes, and gives the byte count written through getBytes.
    fsdk::Sizer best, none;
    ASSERT_TRUE(img.saveToMemory(Image::Type::JPG, &none, Image::IC_NO_COMPRESSION).isOk());
    ASSERT_TRUE(img.saveToMemory(Image::Type::JPG, &best, Image::IC_BEST_COMPRESSION).isOk());
    EXPECT_LT(best.getBytes(), none.getBytes());
}

TEST(ImageTest, ConvertExtractAndResize) {
    Image img = gradient(10, 8);
    Image bgr;
    ASSERT_TRUE(img.convert(bgr, Format::B8G8R8).isOk());
    const auto* s = static_cast<const uint8_t*>(img.getData());
    const auto* d = static_cast<const uint8_t*>(bgr.getData());
    // For pixel 9 of row 0 the first and third channels trade places.
    EXPECT_EQ(d[3 * 9 + 0], s[3 * 9 + 2]);
    EXPECT_EQ(d[3 * 9 + 2], s[3 * 9 + 0]);

    Image part;
    // The rect is x 2, y 3, width 4, height 2: its first row starts 2*3 = 6 bytes into source row
    // 3 and is 4*3 = 12 bytes long.
    ASSERT_TRUE(img.extract(part, {2, 3, 4, 2}).isOk());
    EXPECT_EQ(part.getWidth(), 4);
    EXPECT_EQ(std::memcmp(part.getScanLine(0), img.getScanLine(3) + 6, 12), 0);
    // x 8 plus width 4 reaches 12, past the 10-pixel width.
    EXPECT_EQ(img.extract(part, {8, 0, 4, 2}).getError(), Image::Error::InvalidRect);

    Image small;
    ASSERT_TRUE(img.resize(small, 5, 4).isOk());
    // 5*4*3 = 60 bytes, so the format is unchanged.
    EXPECT_EQ(small.getDataSize(), 5u * 4u * 3u);
}

}  // namespace
