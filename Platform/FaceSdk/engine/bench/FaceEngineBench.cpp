// Costs of the face engine's steps on the sample photos:
//   Detect640           detection of one frame whose longer side is 640 px,
//                       at the minimum face size the adapter sets there (72 px)
//   FacePipeline        landmarks + warp + descriptor of one face
//   and each estimator alone on a warp.
// Run: FaceEngineBench [--benchmark_filter=...]; every forward pass
// runs on the calling thread (the face engine sets OpenCV to one thread).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <opencv2/imgproc.hpp>

#include "fsdk/FaceEngine.h"

namespace {

using namespace fsdk;

// Built once and shared by every benchmark below: models, the scaled sample frame, one detected
// face and its warp. `ok` turns true only when every step up to the warp has worked.
struct Fixture {
    IFaceEnginePtr engine;
    IDetectorPtr detector;
    IFaceLandmarksDetectorPtr landmarks;
    IWarperPtr warper;
    IDescriptorExtractorPtr extractor;
    IAGSEstimatorPtr quality;
    IHeadPoseEstimatorPtr pose;
    IAttributeEstimatorPtr attributes;
    IEmotionsEstimatorPtr emotions;
    IMedicalMaskEstimatorPtr mask;
    Image frame640;  // sample6 scaled to 640 px wide
    Face face;
    Image warp;
    // Any early return in the constructor leaves this false, so each benchmark skips with an error
    // instead of touching empty objects.
    bool ok = false;

    Fixture() {
        auto e = createFaceEngine(FSDK_DATA_DIR);
        if (!e)
            return;
        engine = e.getValue();
        auto conf = engine->getSettingsProvider();
        // The settings are changed and handed back to the engine before any detector or estimator
        // is created from it.
        conf->setValue("FaceDetV3::Settings", "minFaceSize", ISettingsProvider::Value(72));
        conf->setValue("system", "verboseLogging", ISettingsProvider::Value(1));
        engine->setSettingsProvider(conf);
        detector = engine->createDetector().getValue();
        landmarks = engine->createFaceLandmarksDetector().getValue();
        warper = engine->createWarper().getValue();
        extractor = engine->createExtractor().getValue();
        quality = engine->createAGSEstimator().getValue();
        pose = engine->createHeadPoseEstimator().getValue();
        attributes = engine->createAttributeEstimator().getValue();
        emotions = engine->createEmotionsEstimator().getValue();
        mask = engine->createMedicalMaskEstimator().getValue();
        if (!detector || !extractor)
            return;
        // A non-empty PIVOT_ASSETS environment variable overrides the compiled-in path; an unset
        // or empty one falls back to it.
        const char* env = std::getenv("PIVOT_ASSETS");
        const std::string media = std::string(env && *env ? env : PIVOT_ASSETS) + "/media/sample6.jpg";
        Image loaded, rgb;
        if (loaded.load(media.c_str()).isError() || loaded.convert(rgb, Format::R8G8B8).isError())
            return;
        // Keeps the aspect ratio with integer arithmetic. For example, a 1280×960 photo gives
        // 960*640/1280 = 480, so the frame is 640×480; a fractional height is truncated.
        const int h = rgb.getHeight() * 640 / rgb.getWidth();
        if (rgb.resize(frame640, 640, h).isError())
            return;
        // Landmarks are requested here so the stored face can be warped at once and reused by the
        // pipeline and warp benchmarks.
        auto one = detector->detectOne(frame640, frame640.getRect(), DT_LANDMARKS5);
        if (!one || !one.getValue().isValid())
            return;
        face = one.getValue();
        // This single warp is the input of every estimator benchmark, so all of them measure the
        // same face.
        warper->warp(frame640, warper->createTransformation(face.detection, face.landmarks5.value()), warp);
        ok = warp.isValid();
    }
};

// A function-local static is built on the first call, which happens in REQUIRE_FIXTURE before any
// timed loop, so model loading never counts toward a result.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Expands to an `if` with a `return`, so it must be used as a statement at the top of a benchmark
// function.
#define REQUIRE_FIXTURE(state)                                   \
    if (!fixture().ok) {                                         \
        state.SkipWithError("models or sample media missing");   \
        return;                                                  \
    }

// Builds a detection that covers the whole image with score 1, for estimators that take a
// detection alongside the warp.
Detection whole(const Image& img) {
    return Detection(FloatRect(0.f, 0.f, float(img.getWidth()), float(img.getHeight())), img.getWidth(),
                     img.getHeight(), 1.f);
}

void Detect640(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    std::vector<Face> faces;
    for (auto _ : state) {
        // Only boxes are asked for, so no landmark cost is added to the detection time.
        f.detector->detect(f.frame640, f.frame640.getRect(), 32, DT_BBOX, faces);
        benchmark::DoNotOptimize(faces.data());
    }
    // Reports the face count left by the last iteration.
    state.counters["faces"] = static_cast<double>(faces.size());
}
BENCHMARK(Detect640)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts from the stored detection, so detection is not timed; landmarks, transformation and warp
// are redone each pass. The descriptor is created once, outside the loop.
void FacePipeline(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    auto descriptor = f.engine->createDescriptor().getValue();
    for (auto _ : state) {
        Landmarks5 l5[1];
        const Detection det[1] = {f.face.detection};
        f.landmarks->detectLandmarks5(f.frame640, Span<const Detection>(det), Span<Landmarks5>(l5));
        Image warp;
        f.warper->warp(f.frame640, f.warper->createTransformation(det[0], l5[0]), warp);
        f.extractor->extractFromWarpedImage(warp, descriptor.get());
    }
}
BENCHMARK(FacePipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

void Landmarks(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    for (auto _ : state) {
        Landmarks5 l5[1];
        const Detection det[1] = {f.face.detection};
        f.landmarks->detectLandmarks5(f.frame640, Span<const Detection>(det), Span<Landmarks5>(l5));
    }
}
BENCHMARK(Landmarks)->Unit(benchmark::kMillisecond)->UseRealTime();

void Warp(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    // The transformation is computed outside the loop, so only the warp itself and the allocation
    // of a fresh Image are timed.
    const auto t = f.warper->createTransformation(f.face.detection, f.face.landmarks5.value());
    for (auto _ : state) {
        Image warp;
        f.warper->warp(f.frame640, t, warp);
    }
}
BENCHMARK(Warp)->Unit(benchmark::kMicrosecond)->UseRealTime();

void Descriptor(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    auto descriptor = f.engine->createDescriptor().getValue();
    for (auto _ : state)
        f.extractor->extractFromWarpedImage(f.warp, descriptor.get());
}
BENCHMARK(Descriptor)->Unit(benchmark::kMillisecond)->UseRealTime();

void Quality(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.quality->estimate(f.warp, whole(f.warp)));
}
BENCHMARK(Quality)->Unit(benchmark::kMicrosecond)->UseRealTime();

void HeadPose(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    HeadPoseEstimation p;
    for (auto _ : state)
        f.pose->estimate(f.warp, whole(f.warp), p);
}
BENCHMARK(HeadPose)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both estimators run in one loop, so the reported time is their sum on the same warp.
void AttributesAndEmotions(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    IAttributeEstimator::EstimationResult a;
    EmotionsEstimation e;
    for (auto _ : state) {
        f.attributes->estimate(f.warp, IAttributeEstimator::estimateAll, a);
        f.emotions->estimate(f.warp, e);
    }
}
BENCHMARK(AttributesAndEmotions)->Unit(benchmark::kMillisecond)->UseRealTime();

void MedicalMask(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    MedicalMaskEstimationExtended m;
    for (auto _ : state)
        f.mask->estimate(f.warp, m);
}
BENCHMARK(MedicalMask)->Unit(benchmark::kMicrosecond)->UseRealTime();

void JpegOfWarp(benchmark::State& state) {
    REQUIRE_FIXTURE(state);
    auto& f = fixture();
    for (auto _ : state) {
        Sizer sizer;
        // The encoded size is read from the sizer, and the `bytes` counter keeps the value from
        // the last iteration.
        f.warp.saveToMemory(Image::Type::JPG, &sizer, Image::IC_NO_COMPRESSION);
        state.counters["bytes"] = static_cast<double>(sizer.getBytes());
    }
}
BENCHMARK(JpegOfWarp)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Supplies main(), which parses the `--benchmark_*` flags and runs the registered benchmarks.
BENCHMARK_MAIN();
