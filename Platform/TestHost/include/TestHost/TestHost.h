// The whole test host in one include, and `Host`: one of each host object,
// wired together the way the host application wires them.
#pragma once

#include <string>
#include <vector>

#include "TestHost/Blobs.h"
#include "TestHost/Common.h"
#include "TestHost/Events.h"
#include "TestHost/Frames.h"
#include "TestHost/Logger.h"
#include "TestHost/Rectangles.h"
#include "TestHost/Send.h"
#include "TestHost/ServiceProvider.h"
#include "TestHost/Statistics.h"
#include "TestHost/Targets.h"
#include "TestHost/Watchdog.h"

namespace TestHost {

// Members are declared so that the event factory goes before the target and
// blob factories: it destroys the buffers events took over, which those
// factories then free.
class Host {
public:
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    ProblemLogPtr problems;
    Logger logger;
    TargetEnumeratorFactory targets;
    BlobFrameFactory blobs;
    StatisticsSink statistics;
    EventFactory events;  // answers `statistics` as its sink
    DetectorAdvisor advisor;
    ServiceProvider services;  // answers logger, targets and blobs

    // Contract breaches seen so far by any of the host's objects.
    std::vector<std::string> Problems() const { return problems->All(); }
    // Target lists and blobs the plug-in got from the host factories and
    // neither destroyed nor handed to an event: what a real host would leak.
    // Each is described as "TargetList@<time>" or "Blob '<name>'@<time>".
    std::vector<std::string> Leaks() const;
};

}  // namespace TestHost
