/*
 * Builds four-ink JPEGs from BGR images for tests. InvertedCmyk turns each pixel into inverted
 * inks, with K taken from the brightest channel, and both encoders start from its output. YcckJpeg
 * encodes through libturbojpeg's compressor. CmykJpeg encodes through libjpeg via WriteCmyk, which
 * turns libjpeg's fatal errors into a longjmp back into itself. JpegColorspace reads back the
 * colour space a JPEG's header announces, so a test can check which kind of file it produced.
 */
#include "CmykJpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>
#include <turbojpeg.h>

namespace searchtest {

cv::Mat InvertedCmyk(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
    cv::Mat cmyk(bgr.size(), CV_8UC4);
    for (int y = 0; y < bgr.rows; ++y) {
        const uint8_t* in = bgr.ptr<uint8_t>(y);
        uint8_t* out = cmyk.ptr<uint8_t>(y);
        for (int x = 0; x < bgr.cols; ++x, in += 3, out += 4) {
            // Inverted: K is the brightest channel, C M Y what is left of R G B under it.
            const int k = std::max({in[0], in[1], in[2]});
            // C, M and Y come from R, G and B in that order, since BGR keeps R at in[2]. Adding k
            // / 2 rounds to nearest. Example: R 100, G 50, B 0 gives k = 100, C = (25500 + 50) /
            // 100 = 255, M = (12750 + 50) / 100 = 128, Y = 0 and K = 100.
            for (int c = 0; c < 3; ++c) {
                // A black pixel (k = 0) would divide by zero, so it becomes C = M = Y = 255 with K
                // = 0.
                out[c] = k == 0 ? 255 : static_cast<uint8_t>((in[2 - c] * 255 + k / 2) / k);
            }
            out[3] = static_cast<uint8_t>(k);
        }
    }
    return cmyk;
}

std::vector<uint8_t> YcckJpeg(const cv::Mat& bgr, int subsampling, int quality) {
    const cv::Mat cmyk = InvertedCmyk(bgr);
    // The handle is owned with tjDestroy as its deleter, so it is released on every path, the
    // throw included.
    std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libturbojpeg stores CMYK pixels as YCCK, Adobe marker included.
    if (!encoder || tjCompress2(encoder.get(), cmyk.data, cmyk.cols, static_cast<int>(cmyk.step), cmyk.rows,
                                TJPF_CMYK, &out, &size, subsampling, quality, 0) != 0) {
        // out may already hold a buffer when compression fails partway, so it is freed before
        // throwing.
        tjFree(out);
        throw std::runtime_error("YCCK encoding failed");
    }
    // The bytes are copied into the vector before the library's buffer is freed.
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

namespace {

// manager must stay the first member, because JumpOut casts libjpeg's error pointer back to the
// whole struct.
struct JumpingErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default exit on a fatal error with a jump back to the setjmp in WriteCmyk.
void JumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1); }

// libjpeg's errors jump back into here, where nothing has a destructor.
bool WriteCmyk(const cv::Mat& cmyk, bool progressive, int quality, unsigned char** out, unsigned long* size) {
    jpeg_compress_struct info{};
    JumpingErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpOut;
    // Execution comes back here with a nonzero value after any fatal libjpeg error; the compressor
    // is destroyed and false is returned.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output buffer into *out and grows it as needed; the caller frees it.
    jpeg_mem_dest(&info, out, size);
    info.image_width = static_cast<JDIMENSION>(cmyk.cols);
    info.image_height = static_cast<JDIMENSION>(cmyk.rows);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that field has to be set before this call.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);  // also asks for the Adobe marker (transform 0)
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // Each call writes one row, and next_scanline advances by one until every row is written.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(cmyk.ptr<uint8_t>(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::vector<uint8_t> CmykJpeg(const cv::Mat& bgr, bool progressive, int quality) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool written = WriteCmyk(InvertedCmyk(bgr), progressive, quality, &out, &size);
    std::vector<uint8_t> bytes;
    if (written) bytes.assign(out, out + size);
    // The buffer is freed whether or not writing succeeded, since a failed write may have left one
    // allocated.
    std::free(out);
    // The throw comes only after the free, so the buffer is released either way.
    if (!written) throw std::runtime_error("CMYK encoding failed");
    return bytes;
}

int JpegColorspace(const std::vector<uint8_t>& jpeg) {
    std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = -1;
    if (!decoder || tjDecompressHeader3(decoder.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                                        &height, &subsampling, &colorspace) != 0) {
        // -1 is also the answer when no decompressor handle can be made or the header does not
        // parse.
        return -1;
    }
    return colorspace;
}

}  // namespace searchtest
