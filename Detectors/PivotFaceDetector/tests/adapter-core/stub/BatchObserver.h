// Result receiver for building the engines' tests before the observer side
// exists: it only counts deliveries.
#pragma once

#include <atomic>

#include "tsdk/ITrackingResultObserver.h"

namespace VAZiridor {

class BatchObserver : public tsdk::ITrackingResultObserver {
public:
    void ready(fsdk::Ref<tsdk::ITrackingResultBatch>) override { ++deliveries; }
    std::atomic<int> deliveries{0};
};

}  // namespace VAZiridor
