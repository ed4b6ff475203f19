// The SDK objects one observer works with, shared between observers whose
// settings give equal keys.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "BatchObserver.h"
#include "Types.h"
#include "ZelRiDezaz/ThreadPool.h"
#include "fsdk/FaceEngine.h"
#include "tsdk/ITrackEngine.h"

namespace VAZiridor {

class Observer;

// A holder of a face engine, a track-engine bundle and an estimator set, each
// own or shared. Three process-wide pools map key texts to weak references,
// so an object lives as long as some holder keeps it and later holders of the
// same key reuse it.
//
// Threads: host threads construct and destroy holders. Every SDK object here
// is created, and released, on a worker of one process-wide pool while the
// calling thread waits (only the two settings providers, and everything on a
// failed construction, are released on the calling thread). A static mutex
// serialises whole constructions; the pools are touched only by creation
// tasks under it. Destruction takes no lock.
class Engines {
public:
    // A track engine with the receiver of its results.
    struct Tracker {
        // Registers batchObserver with the engine, which must not be null.
        Tracker(fsdk::Ref<tsdk::ITrackEngine> trackingEngine, fsdk::Ref<fsdk::ISettingsProvider> trackingConf);
        // Stops the engine while its receiver is still alive.
        ~Tracker();
        Tracker(const Tracker&) = delete;
        Tracker& operator=(const Tracker&) = delete;

        fsdk::Ref<tsdk::ITrackEngine> trackingEngine;
        fsdk::Ref<fsdk::ISettingsProvider> trackingConf;  // "trackengine.conf" the engine was made with
        BatchObserver batchObserver;
    };

    // The per-face estimators of one device; filled by CreateEstimators, in
    // this declared order released backwards.
    struct Estimators {
        fsdk::Ref<fsdk::IAGSEstimator> quality;
        fsdk::Ref<fsdk::IHeadPoseEstimator> headPose;
        fsdk::Ref<fsdk::IAttributeEstimator> attributes;
        fsdk::Ref<fsdk::IEmotionsEstimator> emotions;
        fsdk::Ref<fsdk::IMedicalMaskEstimator> medicalMask;
        fsdk::Ref<fsdk::IFaceLandmarksDetector> landmarks;
        fsdk::Ref<fsdk::IWarper> warper;
        fsdk::Ref<fsdk::IDescriptorExtractor> extractor;
    };

    // Creates or shares the three objects for `config` before it returns;
    // throws the creation's exception unchanged.
    explicit Engines(const Configurations& config);
    // Releases this holder's share on the worker pool and waits; never throws.
    ~Engines();
    Engines(const Engines&) = delete;
    Engines& operator=(const Engines&) = delete;

    // Opens a stream on the bundle's track engine and registers `observer`
    // for it; null when the engine gives none.
    fsdk::Ref<tsdk::IStream> GetStream(Observer* observer);
    // Unregisters the stream's observer; the caller's handle stays.
    void FreeStream(fsdk::Ref<tsdk::IStream>&& stream);

    const std::shared_ptr<Tracker>& GetTracker() const { return m_tracker; }
    // Settings providers this holder created its face engine with; null when
    // it shares one.
    const fsdk::Ref<fsdk::ISettingsProvider>& GetFaceEngineConfig() const { return m_faceEngineConfig; }
    const fsdk::Ref<fsdk::ISettingsProvider>& GetRuntimeConfig() const { return m_runtimeConfig; }

    // Entries of the face-engine, track-engine and estimator pools: the number
    // of distinct keys seen since the library was loaded.
    static std::array<std::size_t, 3> PoolSizes();

    fsdk::Ref<fsdk::IFaceEngine> faceEngine;
    std::shared_ptr<Estimators> estimators;

private:
    void CreateFaceEngine(const Configurations& config);
    void CreateTracker(const Configurations& config);
    void CreateEstimators(const Configurations& config);

    fsdk::Ref<fsdk::ISettingsProvider> m_faceEngineConfig;
    fsdk::Ref<fsdk::ISettingsProvider> m_runtimeConfig;
    std::shared_ptr<Tracker> m_tracker;

    static ZelRiDezaz::PDynamicThreadPool sm_threadPool;
    static std::map<std::string, fsdk::WeakRef<fsdk::IFaceEngine>> sm_faceEnginePool;
    static std::map<std::string, std::weak_ptr<Tracker>> sm_trackEnginePool;
    static std::map<std::string, std::weak_ptr<Estimators>> sm_estimatorsPool;
};

}  // namespace VAZiridor
