#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "fsdk/ISettingsProvider.h"
#include "fsdk/RefCountedImpl.h"

namespace fsdk::detail {

using SettingsMap = std::map<std::string, std::map<std::string, ISettingsProvider::Value>>;

// Reads the settings text format; false with a reason for malformed text.
bool parseSettings(std::istream& in, SettingsMap& out, std::string& error);
void writeSettings(std::ostream& out, const SettingsMap& settings);

// The SDK's settings provider; every operation may be called from any thread.
class SettingsProvider final : public RefCountedImpl<ISettingsProvider> {
public:
    const char* getDefaultPath() const noexcept override;
    Result<Error> load(const char* path) noexcept override;
    bool save(const char* path) const noexcept override;
    void clear() noexcept override;
    bool isEmpty() const noexcept override;
    void setValue(const char* section, const char* key, const Value& value) noexcept override;
    Value getValue(const char* section, const char* key) const noexcept override;
    std::vector<std::string> getSections() const override;
    std::vector<std::string> getKeys(const char* section) const override;

    SettingsMap snapshot() const;

private:
    mutable std::mutex m_mutex;
    SettingsMap m_settings;  // guarded by m_mutex
    std::string m_path;      // guarded by m_mutex
};

// Counts changes to the content of every SDK settings provider of the process
// (and engines taking another provider): a reader may keep what it read while
// the count stays the same. Bumped after the change it reports.
uint64_t settingsRevision() noexcept;
void noteSettingsChange() noexcept;

// createSettingsProvider without the test seam.
ResultValue<FSDKError, ISettingsProviderPtr> createOwnSettingsProvider(const char* path) noexcept;

}  // namespace fsdk::detail
