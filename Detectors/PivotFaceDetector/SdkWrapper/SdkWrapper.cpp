// Entry points of the adapter library.
#include "Observer.h"
#include "Searcher.h"
#include "Types.h"

// Keeps these entry points exported even when the library is built with hidden default visibility.
#define ADAPTER_EXPORT __attribute__((visibility("default")))

// The unmangled name allows lookup by symbol; the caller owns the result, and constructor
// exceptions propagate.
extern "C" ADAPTER_EXPORT VAZiridor::IObserver* CreateObserver(const VAZiridor::Configurations& config) {
    return new VAZiridor::Observer(config);
}

extern "C" ADAPTER_EXPORT VAZiridor::ISearcher* CreateSearcher(ZEL8::ILogger* logger, const char* installPath) {
    return new VAZiridor::Searcher(logger, installPath);
}
