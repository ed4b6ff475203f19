// The SDK objects of face search, one live set shared by every searcher of the
// process.
#pragma once

#include <memory>

#include "ZelRiDezaz/ThreadPool.h"
#include "fsdk/FaceEngine.h"

namespace VAZiridor {

// A face engine loaded with the searcher's own settings and the five objects
// made from it. Sets come into being only through Instance, which hands out
// the live one or builds a new one when none lives.
//
// Threads: host threads call Instance and drop references. Instance holds its
// mutex over the look-up and the whole creation, which runs on a worker of the
// searcher side's pool while the caller waits. The last reference's owner
// runs the destructor, outside that mutex; it tears the SDK objects down on
// the same pool and waits. The vendor objects themselves are used by the
// searchers from any thread, without a lock.
class SearcherEngines {
    struct CreateToken {
        explicit CreateToken() = default;
    };

public:
    // Builds a set from the SDK data folder under installPath; only Instance
    // can name the token. Throws the creation's exception unchanged, after the
    // objects made so far were released on this thread.
    SearcherEngines(const char* installPath, const CreateToken&);
    // Releases the SDK objects on the pool and waits; never throws.
    ~SearcherEngines();
    SearcherEngines(const SearcherEngines&) = delete;
    SearcherEngines& operator=(const SearcherEngines&) = delete;

    // The live set, or a new one built from installPath when none lives.
    static std::shared_ptr<SearcherEngines> Instance(const char* installPath);

private:
    void Create(const char* installPath);

    ZelRiDezaz::PDynamicThreadPool m_threadPool;

public:
    // Null until the creation task fills them; released backwards.
    fsdk::IFaceEnginePtr faceEngine;
    fsdk::IDetectorPtr detector;
    fsdk::IWarperPtr warper;
    fsdk::IAGSEstimatorPtr quality;  // kept for the set's life; the searcher does not ask it
    fsdk::IDescriptorExtractorPtr extractor;
    fsdk::IDescriptorMatcherPtr matcher;
};

}  // namespace VAZiridor
