#include "facenets/BlazeFace.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "NetRunner.h"

namespace facenets {
namespace {

struct Anchor {
  float x;
  float y;
};

// Cell centres of the 16x16 grid (2 anchors a cell), then the 8x8 grid (6).
std::vector<Anchor> makeAnchors() {
  std::vector<Anchor> anchors;
  anchors.reserve(BlazeFace::kAnchorCount);
  const struct {
    int cells;
    int perCell;
  } grids[] = {{16, 2}, {8, 6}};
  for (const auto& g : grids) {
    for (int y = 0; y < g.cells; ++y) {
      for (int x = 0; x < g.cells; ++x) {
        for (int k = 0; k < g.perCell; ++k) {
          anchors.push_back({(x + 0.5f) / g.cells, (y + 0.5f) / g.cells});
        }
      }
    }
  }
  return anchors;
}

float logistic(float raw) {
  raw = std::clamp(raw, -80.f, 80.f);
  return 1.f / (1.f + std::exp(-raw));
}

float iou(const cv::Rect2f& a, const cv::Rect2f& b) {
  const float inter = (a & b).area();
  const float uni = a.area() + b.area() - inter;
  return uni > 0.f ? inter / uni : 0.f;
}

}  // namespace

struct BlazeFace::Impl {
  Impl(const std::string& file, const RunnerOptions& options) : runner(file, options), anchors(makeAnchors()) {}

  detail::NetRunner runner;
  const std::vector<Anchor> anchors;
};

BlazeFace::BlazeFace(const std::string& modelFile, const RunnerOptions& options)
    : impl_(std::make_unique<Impl>(modelFile, options)) {}

BlazeFace::~BlazeFace() = default;

std::vector<FaceDetection> BlazeFace::detect(const cv::Mat& rgb, const cv::Rect& roi, const Options& options) const {
  detail::requireRgb(rgb);
  const cv::Rect inside = roi & cv::Rect(0, 0, rgb.cols, rgb.rows);
  if (inside.empty()) {
    return {};
  }
  auto faces = detect(rgb(inside), options);
  const cv::Point2f offset(static_cast<float>(inside.x), static_cast<float>(inside.y));
  for (auto& f : faces) {
    f.box.x += offset.x;
    f.box.y += offset.y;
    for (auto& p : f.keypoints) {
      p += offset;
    }
  }
  return faces;
}

// Every box above the threshold in one pass over region (a part of the
// image at offset), in image pixels.
void BlazeFace::collect(const cv::Mat& region, const cv::Point2f& offset, const Options& options,
                        std::vector<FaceDetection>& candidates) const {
  // Letterbox: pad right and bottom to a square so one factor maps back.
  const int side = std::max(region.cols, region.rows);
  const float scale = static_cast<float>(side) / kInputSize;
  const cv::Size fitted(std::clamp(static_cast<int>(std::lround(region.cols / scale)), 1, kInputSize),
                        std::clamp(static_cast<int>(std::lround(region.rows / scale)), 1, kInputSize));
  // Area averaging by exact halves first: several times faster than one
  // area resize by an odd factor from a full-HD frame, nearly the same result.
  cv::Mat source = region;
  while (std::max(source.cols, source.rows) >= 4 * kInputSize) {
    cv::Mat half;
    cv::resize(source, half, cv::Size(source.cols / 2, source.rows / 2), 0, 0, cv::INTER_AREA);
    source = half;
  }
  cv::Mat square(kInputSize, kInputSize, CV_8UC3, cv::Scalar::all(0));
  cv::resize(source, square(cv::Rect(cv::Point(0, 0), fitted)), fitted, 0, 0,
             scale > 1.f ? cv::INTER_AREA : cv::INTER_LINEAR);

  // NHWC float in [-1, 1]: the pixel layout of the image as it is.
  const int dims[] = {1, kInputSize, kInputSize, 3};
  cv::Mat blob(4, dims, CV_32F);
  square.convertTo(cv::Mat(kInputSize, kInputSize, CV_32FC3, blob.ptr<float>()), CV_32F, 1.0 / 127.5, -1.0);

  std::vector<cv::Mat> outs;
  impl_->runner.run(blob, outs, {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"});
  const float* scores[] = {outs[0].ptr<float>(), outs[1].ptr<float>()};
  const float* regressors[] = {outs[2].ptr<float>(), outs[3].ptr<float>()};
  const int counts[] = {512, 384};

  // A raw score below this cannot pass the threshold; skips the exp().
  const float threshold = std::clamp(options.scoreThreshold, 1e-6f, 1.f - 1e-6f);
  const float rawThreshold = std::log(threshold / (1.f - threshold));

  int anchorIndex = 0;
  for (int head = 0; head < 2; ++head) {
    for (int i = 0; i < counts[head]; ++i, ++anchorIndex) {
      const float raw = scores[head][i];
      if (!(raw >= rawThreshold)) {
        continue;
      }
      const Anchor& a = impl_->anchors[anchorIndex];
      const float* r = regressors[head] + 16 * i;
      const float cx = a.x + r[0] / kInputSize;
      const float cy = a.y + r[1] / kInputSize;
      const float w = r[2] / kInputSize;
      const float h = r[3] / kInputSize;
      if (!(w > 0.f) || !(h > 0.f)) {
        continue;
      }
      FaceDetection d;
      d.score = logistic(raw);
      d.box = cv::Rect2f(offset.x + (cx - w / 2.f) * side, offset.y + (cy - h / 2.f) * side, w * side, h * side);
      for (int k = 0; k < FaceDetection::KeypointCount; ++k) {
        d.keypoints[k] = offset + cv::Point2f((a.x + r[4 + 2 * k] / kInputSize) * side,
                                              (a.y + r[5 + 2 * k] / kInputSize) * side);
      }
      if (std::max(d.box.width, d.box.height) < options.minFaceSize) {
        continue;
      }
      candidates.push_back(d);
    }
  }
}

std::vector<FaceDetection> BlazeFace::detect(const cv::Mat& rgb, const Options& options) const {
  detail::requireRgb(rgb);
  std::vector<FaceDetection> candidates;
  collect(rgb, cv::Point2f(0.f, 0.f), options, candidates);

  // Tiles: squares small enough that a face of minFaceSize is as large in
  // the net's input as the smallest face it finds reliably, overlapping by
  // half so that every face up to half a tile lies whole inside one.
  const int side = std::max(rgb.cols, rgb.rows);
  if (options.tiled && options.minFaceSize > 0.f) {
    const int tile = std::max(kInputSize, static_cast<int>(options.minFaceSize * kInputSize / kSmallestFace));
    if (tile < side) {
      const int stride = tile / 2;
      auto starts = [tile, stride](int length) {
        std::vector<int> at;
        for (int p = 0;; p += stride) {
          if (p + tile >= length) {
            at.push_back(std::max(0, length - tile));
            break;
          }
          at.push_back(p);
        }
        return at;
      };
      const cv::Rect whole(0, 0, rgb.cols, rgb.rows);
      for (int y : starts(rgb.rows)) {
        for (int x : starts(rgb.cols)) {
          const cv::Rect area = cv::Rect(x, y, tile, tile) & whole;
          const size_t before = candidates.size();
          collect(rgb(area), cv::Point2f(static_cast<float>(area.x), static_cast<float>(area.y)), options,
                  candidates);
          // A face cut by an inner tile edge is whole in a neighbour tile or
          // in the pass over the whole image: drop the cut one.
          const float margin = 2.f;
          candidates.erase(
              std::remove_if(candidates.begin() + static_cast<std::ptrdiff_t>(before), candidates.end(),
                             [&](const FaceDetection& f) {
                               return (area.x > 0 && f.box.x < area.x + margin) ||
                                      (area.y > 0 && f.box.y < area.y + margin) ||
                                      (area.br().x < rgb.cols && f.box.br().x > area.br().x - margin) ||
                                      (area.br().y < rgb.rows && f.box.br().y > area.br().y - margin);
                             }),
              candidates.end());
        }
      }
    }
  }

  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const FaceDetection& l, const FaceDetection& r) { return l.score > r.score; });

  // Weighted suppression: each kept face is the score-weighted mean of the
  // boxes it overlaps, which steadies boxes from frame to frame.
  std::vector<FaceDetection> faces;
  std::vector<bool> used(candidates.size(), false);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (used[i]) {
      continue;
    }
    used[i] = true;
    const FaceDetection& best = candidates[i];
    float total = best.score;
    cv::Vec4f box(best.box.x * total, best.box.y * total, best.box.width * total, best.box.height * total);
    std::array<cv::Point2f, FaceDetection::KeypointCount> points;
    for (int k = 0; k < FaceDetection::KeypointCount; ++k) {
      points[k] = best.keypoints[k] * total;
    }
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      if (used[j]) {
        continue;
      }
      if (iou(best.box, candidates[j].box) <= options.iouThreshold) {
        // No face lies inside another: a weaker box mostly within a kept
        // one is a part of that face (seen large in a tile), not averaged.
        const float inter = (best.box & candidates[j].box).area();
        if (inter > 0.6f * std::min(best.box.area(), candidates[j].box.area())) {
          used[j] = true;
        }
        continue;
      }
      used[j] = true;
      const FaceDetection& c = candidates[j];
      total += c.score;
      box += cv::Vec4f(c.box.x, c.box.y, c.box.width, c.box.height) * c.score;
      for (int k = 0; k < FaceDetection::KeypointCount; ++k) {
        points[k] += c.keypoints[k] * c.score;
      }
    }
    FaceDetection merged;
    merged.score = best.score;
    merged.box = cv::Rect2f(box[0] / total, box[1] / total, box[2] / total, box[3] / total);
    for (int k = 0; k < FaceDetection::KeypointCount; ++k) {
      merged.keypoints[k] = points[k] / total;
    }
    faces.push_back(merged);
    if (options.maxFaces > 0 && static_cast<int>(faces.size()) >= options.maxFaces) {
      break;
    }
  }
  return faces;
}

}  // namespace facenets
