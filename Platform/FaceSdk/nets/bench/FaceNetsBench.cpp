// Cost of each net on the sample photos: detection per frame at several
// sizes, and the per-face chain (landmarks, alignment, descriptor, age and
// gender, expressions).
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "facenets/FaceNets.h"

namespace facenets {
namespace {

std::string modelsFolder() { return assetsModelFolder(); }

// Reads <dir>/media/<name>, where dir is the PIVOT_ASSETS environment variable when set and
// non-empty, otherwise the PIVOT_ASSETS build definition. It throws on an unreadable file, so a
// benchmark fails instead of timing an empty image. OpenCV decodes to BGR, and the nets take RGB.
cv::Mat loadRgb(const char* name) {
  const char* assets = std::getenv("PIVOT_ASSETS");
  const std::string path = std::string(assets && *assets ? assets : PIVOT_ASSETS) + "/media/" + name;
  const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) {
    throw std::runtime_error("missing " + path);
  }
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// Threads OpenCV may use (one count for the whole process); the first
// argument of every benchmark.
void useThreads(const benchmark::State& state) { cv::setNumThreads(static_cast<int>(state.range(0))); }

// The second argument is the frame width, and the photo is resized to 16:9, e.g. 640 gives 640x360
// and 1920 gives 1920x1080. The detector and frame are made before the loop, so only detect() is
// timed. The face count of the last pass is reported as a counter.
void Detect(benchmark::State& state) {
  useThreads(state);
  BlazeFace detector(modelPath(modelsFolder(), kBlazeFaceFile));
  cv::Mat rgb;
  const int width = static_cast<int>(state.range(1));
  cv::resize(loadRgb("sample5.jpg"), rgb, cv::Size(width, width * 9 / 16), 0, 0, cv::INTER_AREA);
  size_t faces = 0;
  for (auto _ : state) {
    faces = detector.detect(rgb).size();
    benchmark::DoNotOptimize(faces);
  }
  state.counters["faces"] = static_cast<double>(faces);
}
// ArgsProduct gives four runs: threads 1 and 2, each with widths 640 and 1920.
BENCHMARK(Detect)->ArgsProduct({{1, 2}, {640, 1920}})->Unit(benchmark::kMillisecond);

// 1920x1080 in tiles, for faces down to the second argument in pixels.
void DetectTiled(benchmark::State& state) {
  useThreads(state);
  BlazeFace detector(modelPath(modelsFolder(), kBlazeFaceFile));
  cv::Mat rgb;
  cv::resize(loadRgb("sample5.jpg"), rgb, cv::Size(1920, 1080), 0, 0, cv::INTER_AREA);
  BlazeFace::Options options;
  options.tiled = true;
  // Tiles have side minFaceSize * 256 / 16: 640 px for 40 and 1280 px for 80. The 40 run therefore
  // needs more passes over the same frame.
  options.minFaceSize = static_cast<float>(state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(detector.detect(rgb, options));
  }
}
BENCHMARK(DetectTiled)->ArgsProduct({{2}, {40, 80}})->Unit(benchmark::kMillisecond);

// Loads the photo and the four per-face nets once. It then takes the best face and its aligned
// crop, so each benchmark below times a single stage on fixed inputs.
struct PerFace {
  PerFace()
      : rgb(loadRgb("grace_hopper.jpg")),
        landmarks(modelPath(modelsFolder(), kLandmarks68File)),
        descriptor(modelPath(modelsFolder(), kRecognitionFile)),
        ageGender(modelPath(modelsFolder(), kAgeGenderFile)),
        expression(modelPath(modelsFolder(), kExpressionFile)) {
    BlazeFace detector(modelPath(modelsFolder(), kBlazeFaceFile));
    // detect() returns faces best first, and at(0) throws when the photo yields no face.
    box = detector.detect(rgb).at(0).box;
    // Alignment uses five points reduced from the 68 landmarks found inside the detector box.
    aligned = alignFace(rgb, fivePoints(landmarks.detect(rgb, box)));
  }
  cv::Mat rgb;
  Landmarks68 landmarks;
  FaceDescriptorNet descriptor;
  AgeGenderNet ageGender;
  ExpressionNet expression;
  cv::Rect2f box;
  cv::Mat aligned;
};

void Landmarks(benchmark::State& state) {
  useThreads(state);
  PerFace f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.landmarks.detect(f.rgb, f.box));
  }
}
BENCHMARK(Landmarks)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Times the whole chain from a detector box: landmarks, alignment from their five points, then the
// descriptor.
void LandmarksAlignDescriptor(benchmark::State& state) {
  useThreads(state);
  PerFace f;
  for (auto _ : state) {
    const cv::Mat aligned = alignFace(f.rgb, fivePoints(f.landmarks.detect(f.rgb, f.box)));
    benchmark::DoNotOptimize(f.descriptor.extract(aligned));
  }
}
BENCHMARK(LandmarksAlignDescriptor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void Descriptor(benchmark::State& state) {
  useThreads(state);
  PerFace f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.descriptor.extract(f.aligned));
  }
}
BENCHMARK(Descriptor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void AgeGenderAligned(benchmark::State& state) {
  useThreads(state);
  PerFace f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.ageGender.estimateAligned(f.aligned));
  }
}
BENCHMARK(AgeGenderAligned)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void ExpressionsAligned(benchmark::State& state) {
  useThreads(state);
  PerFace f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.expression.estimateAligned(f.aligned));
  }
}
BENCHMARK(ExpressionsAligned)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Each iteration constructs and destroys all five nets, so only model loading is measured. It
// takes no thread argument.
void LoadAllModels(benchmark::State& state) {
  for (auto _ : state) {
    BlazeFace a(modelPath(modelsFolder(), kBlazeFaceFile));
    Landmarks68 b(modelPath(modelsFolder(), kLandmarks68File));
    FaceDescriptorNet c(modelPath(modelsFolder(), kRecognitionFile));
    AgeGenderNet d(modelPath(modelsFolder(), kAgeGenderFile));
    ExpressionNet e(modelPath(modelsFolder(), kExpressionFile));
  }
}
BENCHMARK(LoadAllModels)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace facenets

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
