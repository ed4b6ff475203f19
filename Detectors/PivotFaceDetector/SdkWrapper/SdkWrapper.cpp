// Entry points of the adapter library.
#include <stdexcept>

#include "Types.h"

#define ADAPTER_EXPORT __attribute__((visibility("default")))

extern "C" ADAPTER_EXPORT VAZiridor::IObserver* CreateObserver(const VAZiridor::Configurations& config) {
    (void)config;
    throw std::runtime_error("CreateObserver: the observer is not available in this build.");
}

extern "C" ADAPTER_EXPORT VAZiridor::ISearcher* CreateSearcher(ZEL8::ILogger* logger, const char* installPath) {
    (void)logger;
    (void)installPath;
    throw std::runtime_error("CreateSearcher: the searcher is not available in this build.");
}
