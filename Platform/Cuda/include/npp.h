// NPP stand-in: the image colour conversion the adapter uses.
#pragma once

#include "nppdefs.h"

extern "C" {

// NV12 (luma plane, interleaved U/V plane; both with row length rSrcStep) to
// packed 8-bit R, G, B. BT.601 limited range, as NPP's plain NV12 conversion:
//   R = 1.164 (Y - 16) + 1.596 (V - 128)
//   G = 1.164 (Y - 16) - 0.813 (V - 128) - 0.392 (U - 128)
//   B = 1.164 (Y - 16) + 2.017 (U - 128)
// The destination must lie inside one live device block.
NppStatus nppiNV12ToRGB_8u_P2C3R(const Npp8u* const pSrc[2], int rSrcStep, Npp8u* pDst, int nDstStep,
                                 NppiSize oSizeROI);

}  // extern "C"
