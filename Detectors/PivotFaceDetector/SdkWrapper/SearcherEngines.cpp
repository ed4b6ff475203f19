#include "SearcherEngines.h"

#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <fmt/format.h>

#include "SdkLogger.h"
#include "TypesImpl.h"

namespace VAZiridor {

namespace {

using Value = fsdk::ISettingsProvider::Value;

// Stores the created object into `field` before judging the result, so a
// failure later on still releases what was made.
template <class R, class F>
void Take(R&& result, F& field, const char* whatMessage, const char* nullMessage) {
    field = std::move(result.getValue());
    if (result.isError()) {
        throw std::runtime_error(fmt::format(fmt::runtime(whatMessage), result.what()));
    }
    if (!field) {
        throw std::runtime_error(nullMessage);
    }
}

fsdk::ISettingsProviderPtr LoadSettings(const boost::filesystem::path& file, const char* failure) {
    auto provider = fsdk::createSettingsProvider(file.string().c_str());
    if (provider.isError() || !provider.getValue()) {
        throw std::runtime_error(failure);
    }
    return std::move(provider.getValue());
}

}  // namespace

std::shared_ptr<SearcherEngines> SearcherEngines::Instance(const char* installPath) {
    static std::mutex mutex;
    static std::weak_ptr<SearcherEngines> wp;
    // Held over the creation too: a second caller waits and then shares.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto live = wp.lock()) {
        return live;
    }
    auto created = std::make_shared<SearcherEngines>(installPath, CreateToken());
    wp = created;
    return created;
}

SearcherEngines::SearcherEngines(const char* installPath, const CreateToken&) {
    // Read and written only here, always under Instance's mutex. A set made
    // while an older one is still being torn down shares its pool.
    static std::weak_ptr<ZelRiDezaz::IDynamicThreadPool> wpThreadPool;
    m_threadPool = wpThreadPool.lock();
    if (!m_threadPool) {
        m_threadPool = ZelRiDezaz::CreateDynamicThreadPool(nullptr, "PivotFaceDetector", 256, 1, 1, true);
        wpThreadPool = m_threadPool;
    }
    // The task refers to this set and to installPath: both outlive it since we wait.
    auto done = m_threadPool->PostTask([this, installPath]() -> std::exception_ptr {
        try {
            Create(installPath);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    if (const std::exception_ptr error = done.get()) {
        // The members made so far go as the exception leaves, on this thread.
        std::rethrow_exception(error);
    }
}

SearcherEngines::~SearcherEngines() {
    auto teardown = [this] {
        matcher.reset();
        extractor.reset();
        quality.reset();
        warper.reset();
        detector.reset();
        faceEngine.reset();
    };
    bool posted = false;
    try {
        auto done = m_threadPool->PostTask(teardown);
        posted = true;
        done.wait();
    } catch (...) {
        // Refused by the pool (or the wait failed): fall through.
    }
    if (!posted) {
        // Nothing may leak: tear down here instead.
        teardown();
    }
    // m_threadPool goes with the members; the pool ends with its last set.
}

void SearcherEngines::Create(const char* installPath) {
    const boost::filesystem::path dataPath = boost::filesystem::path(installPath) / "FaceSdk/gpu" / "data";

    Take(fsdk::createFaceEngine(dataPath.string().c_str(), nullptr, nullptr), faceEngine,
         "Failed to create face engine instance. What: {}", "Failed to create face engine instance.");

    fsdk::ISettingsProviderPtr faceEngineConf =
        LoadSettings(dataPath / "faceengine.conf", "Unable to create settings provider for faceengine.conf");
    fsdk::ISettingsProviderPtr runtimeConf =
        LoadSettings(dataPath / "runtime.conf", "Unable to create settings provider for runtime.conf");

    // Only these three values change; everything else stays as the files say.
    const int verbose = SdkLogger::IsVerboseLogging() ? 4 : 0;
    faceEngineConf->setValue("DescriptorFactory::Settings", "model", Value(EXTRACTOR_ALG));
    faceEngineConf->setValue("system", "verboseLogging", Value(verbose));
    runtimeConf->setValue("Runtime", "verboseLogging", Value(verbose));

    faceEngine->setSettingsProvider(faceEngineConf.get());
    faceEngine->setRuntimeSettingsProvider(runtimeConf.get());

    Take(faceEngine->createDetector(fsdk::FACE_DET_DEFAULT, fsdk::SensorType::Visible, nullptr), detector,
         "Failed to create detector engine instance. What: {}", "Failed to create detector engine instance.");
    Take(faceEngine->createWarper(), warper, "Failed to create warper engine instance. What: {}",
         "Failed to create warper engine instance.");
    Take(faceEngine->createAGSEstimator(nullptr), quality, "Failed to create AGS quality estimator instance. What: {}",
         "Failed to create AGS quality estimator instance.");
    Take(faceEngine->createExtractor(0, nullptr), extractor, "Failed to create extractor instance. What: {}",
         "Failed to create extractor instance.");
    Take(faceEngine->createMatcher(0), matcher, "Failed to create descriptor matcher instance. What: {}",
         "Failed to create descriptor matcher instance.");

    // No tracking settings on this side.
    SdkLogger::LogConfigFiles(faceEngineConf, runtimeConf, nullptr);
}

}  // namespace VAZiridor
