#pragma once

#include <functional>

#include "fsdk/FSDKError.h"
#include "fsdk/IFaceEngine.h"
#include "fsdk/IRefCounted.h"
#include "fsdk/ISettingsProvider.h"
#include "fsdk/LaunchOptions.h"
#include "fsdk/Ref.h"
#include "fsdk/Result.h"
#include "tsdk/Def.h"
#include "tsdk/IStream.h"
#include "tsdk/ITrackingResultObserver.h"
#include "tsdk/TrackingResult.h"

namespace vsdk {
struct IVehicleEngine; // vehicle tracking is not offered: always null
}

namespace tsdk {

// Face tracking over many video streams. One engine owns a pool of worker
// threads (sized from the face engine's runtime settings, "Runtime"
// "numThreads", and at least one per core) and serves all its streams; the
// results of every stream go to the one registered observer.
struct ITrackEngine : fsdk::IRefCounted {
    // A new stream handed over with one reference (adopt it), or null once the
    // engine is stopped. `params` is reserved and must be null.
    virtual IStream* createStream(void* params = nullptr) = 0;

    // Sets the receiver of all results (not owned; it must stay alive until
    // the engine is stopped). Null detaches it: results are then dropped.
    virtual void setTrackingResultObserver(ITrackingResultObserver* observer) = 0;

    // Stops every stream and the workers; once it returns no result reaches
    // the observer and streams refuse frames. Repeatable.
    virtual void stop() = 0;
};

using ITrackEnginePtr = fsdk::Ref<ITrackEngine>;

// Builds a track engine over `faceEngine` with the "trackengine.conf"
// settings in `settings` (null: the built-in defaults). `vehicleEngine` must
// be null; `launchOptions` (null keeps the runtime settings) go to the face
// detector the engine creates. Settings read, section "other" unless noted:
//   "detector-step" (3)         detect on every n-th frame of a stream
//   "skip-frames" (18)          a track ends once this many frames passed
//                               without a detection of it (reported in trackEnd)
//   "minimal-track-length" (1)  frames a track is followed before it is reported
//   "frames-buffer-size" (20)   frames a stream queues; pushes beyond are refused
//   "detector-scaling" (1), "scale-result-size" (640)
//                               frames are scaled so their longer side is at
//                               most this before detection and tracking
//   "detectors" "use-face-detector" (true)
//   "logging" "severity" (3)    lowest level logged: 0 debug .. 3 errors
//   runtime "Runtime" "numThreads" (4) worker threads of the engine, raised
//                               to the number of cores when below it
// Errors: InvalidInput for a null face engine, UnsupportedFunctionality for a
// vehicle engine, the face engine's error when it cannot make a detector.
TSDK_API fsdk::ResultValue<fsdk::FSDKError, ITrackEnginePtr> createTrackEngine(
    fsdk::IFaceEngine* faceEngine, const fsdk::ISettingsProviderPtr& settings,
    vsdk::IVehicleEngine* vehicleEngine = nullptr, const fsdk::LaunchOptions* launchOptions = nullptr) noexcept;

// Seam for tests: replaces what createTrackEngine does; an empty function
// restores the engine's own. Returns the previous replacement (empty when none).
using TrackEngineFactory = std::function<fsdk::ResultValue<fsdk::FSDKError, ITrackEnginePtr>(
    fsdk::IFaceEngine*, const fsdk::ISettingsProviderPtr&, vsdk::IVehicleEngine*, const fsdk::LaunchOptions*)>;
TSDK_API TrackEngineFactory setTrackEngineFactory(TrackEngineFactory factory);

} // namespace tsdk
