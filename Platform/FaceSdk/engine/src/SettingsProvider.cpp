/*
 * Keeps settings as a map from section to key to typed Value, read from and written to an INI-like
 * text with `[section]` headers, `key = value` lines, `#` or `;` comment lines and quoted strings
 * with escapes. Int, Bool and Float values share one double field and strings keep their text; the
 * as* conversions cross between types, reading strings as numbers or bool words. SettingsProvider
 * guards its map and path with a mutex, and load, clear and setValue bump a process-wide revision
 * counter after they change the map. createSettingsProvider uses an installed factory if there is
 * one, otherwise it builds the SDK's own provider and loads the given path.
 */
#include "SettingsProvider.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fsdk {

// ---- Value ----------------------------------------------------------------

using Value = ISettingsProvider::Value;

// Int, Bool and Float keep their number in the double m_number, which holds any int or uint32
// exactly; a Bool is stored as 1 or 0, so asInt and asFloat of a Bool give 1 or 0.
Value::Value(int value) noexcept : m_type(Type::Int), m_number(value) {}
Value::Value(uint32_t value) noexcept : m_type(Type::Int), m_number(value) {}
Value::Value(bool value) noexcept : m_type(Type::Bool), m_number(value ? 1 : 0) {}
Value::Value(float value) noexcept : m_type(Type::Float), m_number(value) {}
Value::Value(double value) noexcept : m_type(Type::Float), m_number(value) {}
// A null pointer makes an Undefined value with empty text, so the as* methods return their
// defaults and toText writes an empty quoted string.
Value::Value(const char* value) : m_type(value ? Type::String : Type::Undefined), m_text(value ? value : "") {}
Value::Value(const std::string& value) : m_type(Type::String), m_text(value) {}

namespace {

// Accepts only text that strtod consumes to the end and that is finite: "12" and "1.5e3" pass,
// "12px" fails, and "nan", "inf" or an overflowing "1e999" (ERANGE) fail too. errno is cleared
// first so a value left by an earlier call is not read as a failure.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Case-sensitive, and only words count: "True" or "1" are not bools here, though parseNumber lets
// "1" through.
bool parseBool(const std::string& text, bool& out) {
    if (text == "true" || text == "on" || text == "yes") {
        out = true;
        return true;
    }
    if (text == "false" || text == "off" || text == "no") {
        out = false;
        return true;
    }
    return false;
}

// Saturates instead of overflowing the cast, so 3e9 gives 2147483647. In-range values truncate
// toward zero: 2.9 gives 2 and -2.9 gives -2. The minimum is written as -2147483647 - 1 because
// the literal 2147483648 does not fit an int.
int clampToInt(double v) {
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

std::string formatFloat(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

// Escapes quote, backslash, newline and tab, the same set parseValue undoes, so a written string
// reads back unchanged; every other character is copied as is.
std::string quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace

// A string is tried as a number before bool words: "2.7" gives 2, "yes" gives 1, "abc" gives the
// default.
int Value::asInt(int defaultValue) const noexcept {
    switch (m_type) {
    case Type::Int:
    case Type::Bool:
    case Type::Float: return clampToInt(m_number);
    case Type::String: {
        double v = 0;
        bool b = false;
        if (parseNumber(m_text, v))
            return clampToInt(v);
        if (parseBool(m_text, b))
            return b ? 1 : 0;
        return defaultValue;
    }
    default: return defaultValue;
    }
}

// A string is tried as a bool word before a number: "off" gives false, "0.0" gives false, "2"
// gives true.
bool Value::asBool(bool defaultValue) const noexcept {
    switch (m_type) {
    case Type::Int:
    case Type::Bool:
    case Type::Float: return m_number != 0;
    case Type::String: {
        bool b = false;
        double v = 0;
        if (parseBool(m_text, b))
            return b;
        if (parseNumber(m_text, v))
            return v != 0;
        return defaultValue;
    }
    default: return defaultValue;
    }
}

// Unlike asInt and asBool, a string holding a bool word such as "yes" gives the default here.
float Value::asFloat(float defaultValue) const noexcept {
    switch (m_type) {
    case Type::Int:
    case Type::Bool:
    case Type::Float: return static_cast<float>(m_number);
    case Type::String: {
        double v = 0;
        return parseNumber(m_text, v) ? static_cast<float>(v) : defaultValue;
    }
    default: return defaultValue;
    }
}

// Int goes through clampToInt, so an Int built from a uint32 above 2147483647 prints as
// 2147483647.
std::string Value::asString(const std::string& defaultValue) const {
    switch (m_type) {
    case Type::String: return m_text;
    case Type::Int: return std::to_string(clampToInt(m_number));
    case Type::Bool: return m_number != 0 ? "true" : "false";
    case Type::Float: return formatFloat(m_number);
    default: return defaultValue;
    }
}

// Strings are quoted so text like "true" or "12" stays a String when read back; an Undefined value
// is written as "", which reads back as an empty String.
std::string Value::toText() const {
    switch (m_type) {
    case Type::String: return quote(m_text);
    case Type::Undefined: return "\"\"";
    default: return asString();
    }
}

// The types must match: Int 1 and Bool true differ, as do Int 1 and Float 1.0.
bool Value::operator==(const Value& other) const noexcept {
    if (m_type != other.m_type)
        return false;
    return m_type == Type::String ? m_text == other.m_text : m_number == other.m_number;
}

// ---- parsing --------------------------------------------------------------

namespace detail {
namespace {

// Strips spaces, tabs and CR, so lines of CRLF files lose their trailing CR.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Parses the text right of '='; false for a malformed quoted string.
bool parseValue(const std::string& raw, Value& out) {
    std::string text = trim(raw);
    if (!text.empty() && text[0] == '"') {
        std::string s;
        size_t i = 1;
        // The loop stops at the first quote that is not escaped, because an escape moves i past
        // the escaped character: `"a\"b" # c` gives a"b.
        for (; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                const char n = text[++i];
                s += n == 'n' ? '\n' : n == 't' ? '\t' : n;
            } else {
                s += text[i];
            }
        }
        // No closing quote was found.
        if (i >= text.size())
            return false;
        const std::string rest = trim(text.substr(i + 1));
        // After the closing quote only a comment may follow.
        if (!rest.empty() && rest[0] != '#')
            return false;
        out = Value(s);
        return true;
    }
    // Outside quotes '#' starts a comment, so an unquoted value cannot contain '#'.
    const auto hash = text.find('#');
    if (hash != std::string::npos)
        text = trim(text.substr(0, hash));
    bool b = false;
    double v = 0;
    if (parseBool(text, b)) {
        out = Value(b);
    } else if (parseNumber(text, v)) {
        // "3" becomes Int 3, while "3.0", "1e2" and "3000000000" (too large for an int) become
        // Float.
        const bool isFloat = text.find_first_of(".eE") != std::string::npos;
        if (isFloat || v > 2147483647.0 || v < -2147483648.0)
            out = Value(v);
        else
            out = Value(static_cast<int>(v));
    } else {
        // Any other text becomes a String as written, without quotes; an empty value after '='
        // becomes an empty String.
        out = Value(text);
    }
    return true;
}

}  // namespace

// The whole stream is parsed into a local map, and out is assigned only on success, so a malformed
// line leaves out unchanged. Errors give the 1-based line number.
bool parseSettings(std::istream& in, SettingsMap& out, std::string& error) {
    SettingsMap result;
    std::string line;
    std::string section;
    bool haveSection = false;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';')
            continue;
        if (t[0] == '[') {
            const auto close = t.find(']');
            // Rejects "[]" and a header without ']'; text after ']' is ignored.
            if (close == std::string::npos || close == 1) {
                error = "line " + std::to_string(lineNo) + ": malformed section header";
                return false;
            }
            section = trim(t.substr(1, close - 1));
            haveSection = true;
            // Creates the section even with no keys, so an empty section survives a save and
            // reload.
            result[section];
            continue;
        }
        const auto eq = t.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(lineNo) + ": expected key = value";
            return false;
        }
        if (!haveSection) {
            error = "line " + std::to_string(lineNo) + ": key outside of a section";
            return false;
        }
        const std::string key = trim(t.substr(0, eq));
        if (key.empty()) {
            error = "line " + std::to_string(lineNo) + ": empty key";
            return false;
        }
        Value value;
        if (!parseValue(t.substr(eq + 1), value)) {
            error = "line " + std::to_string(lineNo) + ": malformed value";
            return false;
        }
        // A repeated key overwrites the earlier one, and a repeated section header adds to the
        // same section.
        result[section][key] = value;
    }
    // getline ends on end of file or failbit, which is the normal end; only bad() marks a read
    // error.
    if (in.bad()) {
        error = "read error";
        return false;
    }
    out = std::move(result);
    return true;
}

// std::map iterates sorted by section and then key, so the output is in alphabetical order and
// comments from a loaded file are not written back.
void writeSettings(std::ostream& out, const SettingsMap& settings) {
    out << "# fsdk settings\n";
    bool first = true;
    for (const auto& [section, keys] : settings) {
        if (!first)
            out << '\n';
        first = false;
        out << '[' << section << "]\n";
        for (const auto& [key, value] : keys)
            out << key << " = " << value.toText() << '\n';
    }
}

// ---- provider -------------------------------------------------------------

namespace {
// Starts at 1, so a stored 0 never equals the current revision.
std::atomic<uint64_t> g_revision{1};
}  // namespace

uint64_t settingsRevision() noexcept {
    // The acquire load pairs with the acq_rel increment: a reader that sees the new count also
    // sees the change written before the bump.
    return g_revision.load(std::memory_order_acquire);
}

void noteSettingsChange() noexcept {
    g_revision.fetch_add(1, std::memory_order_acq_rel);
}

const char* SettingsProvider::getDefaultPath() const noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path.c_str();
}

// The file is parsed before the lock is taken, so a missing or malformed file leaves the current
// settings and path as they were; only success replaces both and bumps the revision.
Result<ISettingsProvider::Error> SettingsProvider::load(const char* path) noexcept {
    if (!path || !*path)
        return Error::InvalidPath;
    try {
        std::ifstream in(path);
        if (!in.is_open())
            return Error::FileNotFound;
        SettingsMap parsed;
        std::string why;
        if (!parseSettings(in, parsed, why))
            return Error::InvalidDocument;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_settings = std::move(parsed);
        m_path = path;
        noteSettingsChange();
        return Error::Ok;
    } catch (...) {
        return Error::IOError;
    }
}

// The text is built under the lock into memory and the file is written after the lock is released,
// so a slow disk does not block other threads. Success is judged after close, so a failed final
// flush returns false.
bool SettingsProvider::save(const char* path) const noexcept {
    if (!path || !*path)
        return false;
    try {
        std::ostringstream text;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            writeSettings(text, m_settings);
        }
        std::ofstream out(path, std::ios::trunc);
        if (!out.is_open())
            return false;
        out << text.str();
        out.close();
        return !out.fail();
    } catch (...) {
        return false;
    }
}

void SettingsProvider::clear() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.clear();
    noteSettingsChange();
}

bool SettingsProvider::isEmpty() const noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.empty();
}

// An empty section name is allowed but an empty key is not; operator[] creates the section and key
// when they are missing.
void SettingsProvider::setValue(const char* section, const char* key, const Value& value) noexcept {
    if (!section || !key || !*key)
        return;
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_settings[section][key] = value;
        noteSettingsChange();
    } catch (...) {
        // Out of memory: the value is not stored.
    }
}

// A missing section or key gives a default-constructed Value; a found value is copied while the
// lock is held.
Value SettingsProvider::getValue(const char* section, const char* key) const noexcept {
    if (!section || !key)
        return {};
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto s = m_settings.find(section);
        if (s == m_settings.end())
            return {};
        const auto k = s->second.find(key);
        return k == s->second.end() ? Value() : k->second;
    } catch (...) {
        return {};
    }
}

// Names come in sorted order, as std::map keeps them.
std::vector<std::string> SettingsProvider::getSections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& s : m_settings)
        out.push_back(s.first);
    return out;
}

std::vector<std::string> SettingsProvider::getKeys(const char* section) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    if (!section)
        return out;
    const auto s = m_settings.find(section);
    if (s != m_settings.end())
        for (const auto& k : s->second)
            out.push_back(k.first);
    return out;
}

// Copies the whole map under one lock, so the caller gets a consistent view that later changes do
// not touch.
SettingsMap SettingsProvider::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

// Without a path the provider starts empty. A missing file maps to InvalidPath and any other load
// failure to InvalidSettingsProvider.
ResultValue<FSDKError, ISettingsProviderPtr> createOwnSettingsProvider(const char* path) noexcept {
    try {
        auto provider = make_ref<SettingsProvider>();
        if (path && *path) {
            const auto r = provider->load(path);
            if (r.isError())
                return r.getError() == ISettingsProvider::Error::FileNotFound ? FSDKError::InvalidPath
                                                                               : FSDKError::InvalidSettingsProvider;
        }
        return {FSDKError::Ok, ISettingsProviderPtr(provider)};
    } catch (...) {
        return FSDKError::Internal;
    }
}

}  // namespace detail

namespace {
std::mutex g_factoryMutex;
SettingsProviderFactory g_factory;
}  // namespace

// Returns the factory it replaced, so the caller can put it back.
SettingsProviderFactory setSettingsProviderFactory(SettingsProviderFactory factory) {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    SettingsProviderFactory previous = std::move(g_factory);
    g_factory = std::move(factory);
    return previous;
}

// The factory is copied under the lock and called after the lock is released, so a factory that is
// slow or calls setSettingsProviderFactory does not block or deadlock; an exception it throws
// becomes Internal.
ResultValue<FSDKError, ISettingsProviderPtr> createSettingsProvider(const char* path) noexcept {
    SettingsProviderFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory) {
        try {
            return factory(path);
        } catch (...) {
            return FSDKError::Internal;
        }
    }
    return detail::createOwnSettingsProvider(path);
}

}  // namespace fsdk
