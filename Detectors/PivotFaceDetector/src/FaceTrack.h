// The face detector's record of one tracked face.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Types.h"
#include "ZEL8/ZEL8.h"

struct FaceTrack {
    // Target statuses as the host reads them.
    static constexpr int32_t kNew = 1;
    static constexpr int32_t kTracked = 0;
    static constexpr int32_t kLost = 2;

    uint32_t trackId = 0;
    std::string faceId;  // UUID text made when the track is first seen
    int32_t status = kNew;
    ZEL8::timestamp_t beginTime = 0;
    ZEL8::timestamp_t lastSeen = 0;
    ZEL8::RectangleF box;  // enlarged face box, fractions of the full frame
    bool faceEventSent = false;
    ZEL8::timestamp_t bestShotTime = 0;
    ZEL8::RectangleF bestBox;
    std::unique_ptr<VAZiridor::IImage> bestWarp;  // the adapter's; released before the library closes
    float bestQuality = 0.0f;
    uint32_t maskType = ZEL8::Analytics::EUnclassified;  // estimated in the current frame result only
};
