#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fsdk/Def.h"
#include "fsdk/FSDKError.h"
#include "fsdk/IRefCounted.h"
#include "fsdk/Ref.h"
#include "fsdk/Result.h"

namespace fsdk {

// Settings of an SDK part as sections of typed key/value pairs, loaded from a
// text file and changed in memory.
//
// File format (UTF-8 text, one entry per line):
//   # comment              (also after a value: "key = 1  # note")
//   [Section::Name]        opens a section
//   key = 42               int
//   key = 0.5              float (has a '.' or an exponent)
//   key = true             bool (true / false)
//   key = "text"           string ("\\" and "\"" escaped); unquoted other
//                          words are read as strings too
// Keys before any section are refused. Later entries replace earlier ones.
struct ISettingsProvider : IRefCounted {
    class FSDK_API Value {
    public:
        enum class Type { Undefined, Int, Bool, Float, String };

        Value() noexcept = default;
        Value(int value) noexcept;
        Value(uint32_t value) noexcept;
        Value(bool value) noexcept;
        Value(float value) noexcept;
        Value(double value) noexcept;
        Value(const char* value);
        Value(const std::string& value);

        Type getType() const noexcept { return m_type; }
        bool isNull() const noexcept { return m_type == Type::Undefined; }

        // Conversions: numbers and bools convert between each other, strings
        // parse; anything else gives the default.
        int asInt(int defaultValue = 0) const noexcept;
        bool asBool(bool defaultValue = false) const noexcept;
        float asFloat(float defaultValue = 0.f) const noexcept;
        std::string asString(const std::string& defaultValue = std::string()) const;

        // The value as the settings file writes it.
        std::string toText() const;
        bool operator==(const Value& other) const noexcept;
        bool operator!=(const Value& other) const noexcept { return !(*this == other); }

    private:
        Type m_type = Type::Undefined;
        double m_number = 0;
        std::string m_text;
    };

    enum class Error : uint32_t {
        Ok = 0,
        IOError,          // "Failed to read or write the file"
        FileNotFound,     // "File not found"
        InvalidPath,      // "Invalid path"
        InvalidDocument,  // "Invalid settings document"
    };

    // The path the provider was loaded from ("" when none); valid until the
    // next load().
    virtual const char* getDefaultPath() const noexcept = 0;
    // Replaces the content with the file's.
    virtual Result<Error> load(const char* path) noexcept = 0;
    // Writes every section and key, in name order, in the format above.
    virtual bool save(const char* path) const noexcept = 0;
    virtual void clear() noexcept = 0;
    virtual bool isEmpty() const noexcept = 0;
    // In memory only; the file is not written.
    virtual void setValue(const char* section, const char* key, const Value& value) noexcept = 0;
    // The value, or an Undefined value when absent.
    virtual Value getValue(const char* section, const char* key) const noexcept = 0;
    virtual std::vector<std::string> getSections() const = 0;
    virtual std::vector<std::string> getKeys(const char* section) const = 0;
};

using ISettingsProviderPtr = Ref<ISettingsProvider>;

FSDK_API const char* toString(ISettingsProvider::Error error) noexcept;

// A provider holding the file's settings; null or "" gives an empty provider.
// A file that cannot be read or parsed gives InvalidSettingsProvider (missing
// file: InvalidPath).
FSDK_API ResultValue<FSDKError, ISettingsProviderPtr> createSettingsProvider(const char* path) noexcept;

// Seam for tests: replaces what createSettingsProvider does; an empty function
// restores the SDK's own. Returns the previous replacement (empty when none).
using SettingsProviderFactory = std::function<ResultValue<FSDKError, ISettingsProviderPtr>(const char* path)>;
FSDK_API SettingsProviderFactory setSettingsProviderFactory(SettingsProviderFactory factory);

}  // namespace fsdk
