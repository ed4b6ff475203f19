// Compact JSON text: one line, no whitespace, keys in the value's order.
#pragma once

#include <memory>
#include <string>

#include <json/json.h>

namespace ZEL8::Framework {

class JsonStringWriter {
public:
    JsonStringWriter();
    JsonStringWriter(const JsonStringWriter&) = delete;
    JsonStringWriter& operator=(const JsonStringWriter&) = delete;
    ~JsonStringWriter();

    std::string Write(const Json::Value& value) const;

private:
    std::unique_ptr<Json::StreamWriter> m_writer;
};

}  // namespace ZEL8::Framework
