#include <cstddef>

#include <libyuv/convert_argb.h>

#include "DeviceMemory.h"
#include "npp.h"

namespace Detail = CudaStandIn::Detail;

extern "C" {

NppStatus nppiNV12ToRGB_8u_P2C3R(const Npp8u* const pSrc[2], int rSrcStep, Npp8u* pDst, int nDstStep,
                                 NppiSize oSizeROI) {
    if (pSrc == nullptr || pSrc[0] == nullptr || pSrc[1] == nullptr || pDst == nullptr) {
        return NPP_NULL_POINTER_ERROR;
    }
    const int width = oSizeROI.width;
    const int height = oSizeROI.height;
    if (width <= 0 || height <= 0) return NPP_SIZE_ERROR;
    // The chroma row holds one U, V pair per two pixels, rounded up.
    const long long chromaRowBytes = 2LL * ((width + 1) / 2);
    if (rSrcStep < chromaRowBytes || rSrcStep < width || nDstStep < 3LL * width) return NPP_STEP_ERROR;
    const std::size_t dstBytes =
        static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(nDstStep) + 3U * static_cast<std::size_t>(width);
    if (!Detail::InsideBlock(pDst, dstBytes)) return NPP_INVALID_DEVICE_POINTER_ERROR;
    if (int code = Detail::InjectedFailure(CudaStandIn::Call::Nv12ToRgb)) return static_cast<NppStatus>(code);

    // libyuv's RAW is R, G, B in memory order; its default matrix is BT.601
    // limited range, the one NPP uses here.
    if (libyuv::NV12ToRAW(pSrc[0], rSrcStep, pSrc[1], rSrcStep, pDst, nDstStep, width, height) != 0) {
        return NPP_ERROR;
    }
    Detail::CountConversion();
    return NPP_SUCCESS;
}

}  // extern "C"
