/*
 * Turns the face library's cumulative pushed and processed counts into per-second rates and
 * reports them to the host's statistics sink, together with the detector's own running counts of
 * faces, descriptors and errors. The constructor creates one point per figure, each tagged with
 * the detector name. Each Update sets and pushes every point, then keeps the library counts so the
 * next call can take the difference.
 */
#include "DetectorStatistics.h"

namespace {

// A count below the previous one means the observer was replaced and counts
// from its own start: the rate then comes from the new count alone.
double Rate(uint64_t now, uint64_t last, double factor) {
    // Example: 3000 pushed now after 1000 last time, over 500 ms, gives 2000 * 2.0 = 4000 per
    // second; after a restart to 300, the rate is 300 * 2.0 = 600.
    const uint64_t delta = now >= last ? now - last : now;
    return static_cast<double>(delta) * factor;
}

// Skips a point the sink failed to create; the sink itself is non-null here because Update returns
// early without one.
void Report(ZEL8::Statistics::ISink* sink, ZEL8::Statistics::IPoint* point, double value) {
    if (point == nullptr) return;
    point->SetValue(value);
    sink->Push(point, 1);
}

void Report(ZEL8::Statistics::ISink* sink, ZEL8::Statistics::IPoint* point, uint64_t value) {
    if (point == nullptr) return;
    point->SetValue(value);
    sink->Push(point, 1);
}

}  // namespace

DetectorStatistics::DetectorStatistics(ZEL8::Statistics::ISink* sink, const uint32_t& periodMs) : m_sink(sink) {
    if (m_sink == nullptr) return;
    m_pushedPs = m_sink->CreatePoint("pushed_ps", periodMs);
    m_processedPs = m_sink->CreatePoint("processed_ps", periodMs);
    m_facesPoint = m_sink->CreatePoint("faces", periodMs);
    m_faceDescriptorsPoint = m_sink->CreatePoint("face_descriptors", periodMs);
    m_errorsPoint = m_sink->CreatePoint("errors", periodMs);
    for (auto* point : {m_pushedPs, m_processedPs, m_facesPoint, m_faceDescriptorsPoint, m_errorsPoint}) {
        if (point != nullptr) point->AddTag("Detector", "PivotFaceDetector");
    }
}

DetectorStatistics::~DetectorStatistics() {
    // Points are destroyed in the reverse of their creation order; none exist when the sink was
    // null.
    for (auto* point : {m_errorsPoint, m_faceDescriptorsPoint, m_facesPoint, m_processedPs, m_pushedPs}) {
        if (point != nullptr) point->Destroy();
    }
}

void DetectorStatistics::Update(const VAZiridor::Statistics& stats, const int64_t& elapsedMs) {
    if (m_sink == nullptr) return;
    // elapsedMs must be positive: 0 makes the factor infinite, and a negative value makes every
    // rate negative.
    const double factor = 1000.0 / static_cast<double>(elapsedMs);
    Report(m_sink, m_pushedPs, Rate(stats.pushed, m_last.pushed, factor));
    Report(m_sink, m_processedPs, Rate(stats.processed, m_last.processed, factor));
    // Faces, descriptors and errors go out as running totals that are never reset, not as
    // per-period rates.
    Report(m_sink, m_facesPoint, m_faces);
    Report(m_sink, m_faceDescriptorsPoint, m_faceDescriptors);
    Report(m_sink, m_errorsPoint, m_errors);
    m_last = stats;
}
