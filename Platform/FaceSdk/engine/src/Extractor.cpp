#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include <facenets/Models.h>

#include "CvImage.h"
#include "Estimators.h"
#include "fsdk/IFaceEngine.h"

namespace fsdk::detail {

DescriptorExtractor::DescriptorExtractor(const EngineConfig& config, uint32_t modelVersion,
                                         const Placement& placement)
    : m_version(modelVersion),
      m_logger(config.logger),
      m_net([folder = config.modelsFolder, options = placement.runner] {
          return std::make_unique<facenets::FaceDescriptorNet>(facenets::modelPath(folder, facenets::kRecognitionFile),
                                                               options);
      },
            placement.instances, /*patient=*/true) {}

ResultValue<FSDKError, float> DescriptorExtractor::extractFromWarpedImage(const Image& warp,
                                                                          IDescriptor* descriptor) const noexcept {
    if (!descriptor)
        return FSDKError::InvalidDescriptor;
    if (descriptor->getModelVersion() != m_version)
        return FSDKError::IncompatibleDescriptors;
    if (!warp.isValid())
        return FSDKError::InvalidImage;
    try {
        cv::Mat rgb = toRgb(warp);
        if (rgb.empty())
            return FSDKError::InvalidImageFormat;
        // The warp frames the face as the net expects; only its size differs.
        const int side = facenets::FaceDescriptorNet::kInputSize;
        if (rgb.cols != side || rgb.rows != side) {
            cv::Mat resized;
            cv::resize(rgb, resized, cv::Size(side, side), 0, 0,
                       rgb.cols > side ? cv::INTER_AREA : cv::INTER_LINEAR);
            rgb = resized;
        }
        facenets::Descriptor values;
        {
            auto net = m_net.lease();
            values = net->extract(rgb);
        }
        double norm = 0;
        for (float v : values) {
            if (!std::isfinite(v))
                return FSDKError::Internal;
            norm += double(v) * v;
        }
        if (!descriptor->setDescriptor(values.data(), static_cast<uint32_t>(values.size())))
            return FSDKError::InvalidDescriptor;
        return {FSDKError::Ok, static_cast<float>(std::sqrt(norm))};
    } catch (const std::exception& e) {
        m_logger->write(log::SV_ERROR, "Descriptor extraction failed: {}", e.what());
        return FSDKError::Internal;
    }
}

float DescriptorMatcher::similarityOf(float distance) noexcept {
    // Distances of one person's faces lie around 0.1 to 0.45, of different
    // people above 0.6: a logistic centred between them.
    constexpr float kThreshold = 0.55f;
    constexpr float kSteepness = 12.f;
    return 1.f / (1.f + std::exp(kSteepness * (distance - kThreshold)));
}

ResultValue<FSDKError, MatchingResult> DescriptorMatcher::match(const IDescriptor* first,
                                                               const IDescriptor* second) const noexcept {
    if (!first || !second)
        return FSDKError::InvalidDescriptor;
    if (first->getModelVersion() != m_version || second->getModelVersion() != m_version)
        return FSDKError::IncompatibleDescriptors;
    const uint32_t n = first->getDescriptorLength();
    if (n == 0 || second->getDescriptorLength() != n)
        return FSDKError::InvalidDescriptor;
    try {
        // Matching runs per comparison: descriptors of the SDK's length are
        // read into the stack, only longer ones into the heap.
        float onStack[2 * kDescriptorLength];
        std::vector<float> onHeap;
        float* a = onStack;
        if (n > kDescriptorLength) {
            onHeap.resize(2 * static_cast<size_t>(n));
            a = onHeap.data();
        }
        float* b = a + n;
        if (!first->getDescriptor(a, n) || !second->getDescriptor(b, n))
            return FSDKError::InvalidDescriptor;
        double sum = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const double d = double(a[i]) - b[i];
            sum += d * d;
        }
        MatchingResult r;
        r.distance = static_cast<float>(std::sqrt(sum));
        if (!std::isfinite(r.distance))
            return FSDKError::InvalidDescriptor;
        r.similarity = similarityOf(r.distance);
        return {FSDKError::Ok, r};
    } catch (...) {
        return FSDKError::Internal;
    }
}

}  // namespace fsdk::detail
