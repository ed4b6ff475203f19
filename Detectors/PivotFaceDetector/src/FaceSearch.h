// The face-search engine "OspFaceSearch": descriptors of encoded still images
// and their comparison, done by the adapter's searcher.
#pragma once

#include <memory>

#include "Plugin.h"
#include "Types.h"
#include "ZEL8/Analytics.h"
#include "ZEL8/MFF.h"
#include "ZEL8/Services.h"

// Name the face-search exports accept, compared as a whole, case-sensitive string.
inline constexpr const char* kFaceSearchEngineName = "OspFaceSearch";

// Complete once constructed: the adapter library open and its searcher made.
// Takes no lock and changes no member after construction; whether two calls
// may overlap is the adapter searcher's matter (it allows it).
class FaceSearch : public ZEL8::Analytics::IFaceSearch {
public:
    // Opens the adapter and creates its searcher; throws a standard exception
    // (or NonStandardFailure) when either fails, leaving nothing open. The
    // factory and logger stay the host's; logger may be null.
    FaceSearch(const char* installPath, ZEL8::MFF::IBlobFrameFactory* blobFrameFactory, ZEL8::ILogger* logger);
    // Deletes the searcher, then lets the library go: its code lives there.
    ~FaceSearch() override;

    FaceSearch(const FaceSearch&) = delete;
    FaceSearch& operator=(const FaceSearch&) = delete;

    ZEL8_CONTRACT_TABLE(FaceSearch)

    void Destroy() override;
    // `image` is ours from the call on; a blob placed in `*descriptor` is the host's.
    ZEL8::result_t BuildDescriptor(ZEL8::MFF::IBlobBuffer** descriptor, ZEL8::MFF::IMultimediaBuffer* image) override;
    // Both blobs stay the host's.
    ZEL8::result_t CompareDescriptors(float* similarity, ZEL8::MFF::IBlobBuffer* first,
                                      ZEL8::MFF::IBlobBuffer* second) override;

    // Stands for an adapter exception that is not a standard one: such an
    // object may be of a type the library defines, so it is not carried
    // past the library's release.
    struct NonStandardFailure {};

private:
    void Log(int32_t level, int line, const char* function, const char* text) const;

    ZEL8::MFF::IBlobFrameFactory* const m_blobFrameFactory;  // the host's; may be null
    ZEL8::ILogger* const m_logger;                           // the host's; null for CreateFaceSearch
    std::shared_ptr<Plugin> m_plugin;                        // the opened adapter library
    std::unique_ptr<VAZiridor::ISearcher> m_searcher;        // goes before m_plugin
};

// What both face-search exports do; CreateFaceSearch passes no logger. 0 and
// `*faceSearch` set; 10 for another engine name (or no place for the
// result); 1 when the engine fails to come into being (nothing written).
ZEL8::TErrorCode CreateFaceSearchEngine(ZEL8::Analytics::IFaceSearch** faceSearch, const char* engineName,
                                        const char* installPath, ZEL8::MFF::IBlobFrameFactory* blobFrameFactory,
                                        ZEL8::ILogger* logger);
