// Entry points of the adapter library.
#include <stdexcept>

#include "Types.h"

#if defined(PIVOT_ADAPTER_OBSERVER)
#include "Observer.h"
#endif

#if defined(PIVOT_ADAPTER_SEARCHER)
#include "Searcher.h"
#endif

#define ADAPTER_EXPORT __attribute__((visibility("default")))

extern "C" ADAPTER_EXPORT VAZiridor::IObserver* CreateObserver(const VAZiridor::Configurations& config) {
#if defined(PIVOT_ADAPTER_OBSERVER)
    return new VAZiridor::Observer(config);
#else
    (void)config;
    throw std::runtime_error("CreateObserver: the observer is not available in this build.");
#endif
}

extern "C" ADAPTER_EXPORT VAZiridor::ISearcher* CreateSearcher(ZEL8::ILogger* logger, const char* installPath) {
#if defined(PIVOT_ADAPTER_SEARCHER)
    return new VAZiridor::Searcher(logger, installPath);
#else
    (void)logger;
    (void)installPath;
    throw std::runtime_error("CreateSearcher: the searcher is not available in this build.");
#endif
}
