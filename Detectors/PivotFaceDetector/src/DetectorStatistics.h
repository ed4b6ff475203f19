// Throughput rates and running counts of the face detector, reported to the
// host's statistics sink. Called only from the detector's Receive (under its
// mutex) or its destructor: no lock of its own.
#pragma once

#include <cstdint>

#include "Types.h"
#include "ZEL8/Statistics.h"

class DetectorStatistics {
public:
    // A null sink disables the block.
    DetectorStatistics(ZEL8::Statistics::ISink* sink, const uint32_t& periodMs);
    ~DetectorStatistics();
    DetectorStatistics(const DetectorStatistics&) = delete;
    DetectorStatistics& operator=(const DetectorStatistics&) = delete;

    // `elapsedMs` is the whole milliseconds since the previous update.
    void Update(const VAZiridor::Statistics& stats, const int64_t& elapsedMs);

    void IncrementFaces() { ++m_faces; }
    void IncrementFaceDescriptors() { ++m_faceDescriptors; }
    void IncrementErrors() { ++m_errors; }

private:
    ZEL8::Statistics::ISink* const m_sink;  // the host's, not owned
    VAZiridor::Statistics m_last;
    uint64_t m_faces = 0;
    uint64_t m_faceDescriptors = 0;
    uint64_t m_errors = 0;
    ZEL8::Statistics::IPoint* m_pushedPs = nullptr;
    ZEL8::Statistics::IPoint* m_processedPs = nullptr;
    ZEL8::Statistics::IPoint* m_facesPoint = nullptr;
    ZEL8::Statistics::IPoint* m_faceDescriptorsPoint = nullptr;
    ZEL8::Statistics::IPoint* m_errorsPoint = nullptr;
};
