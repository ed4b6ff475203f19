#include "JsonStringWriter.h"

#include <sstream>

namespace ZEL8::Framework {

// The library's defaults (17 significant digits, non-ASCII escaped) with no
// indentation, which also drops every space and line break.
JsonStringWriter::JsonStringWriter() {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    m_writer.reset(builder.newStreamWriter());
}

JsonStringWriter::~JsonStringWriter() = default;

std::string JsonStringWriter::Write(const Json::Value& value) const {
    std::ostringstream text;
    m_writer->write(value, &text);
    return text.str();
}

}  // namespace ZEL8::Framework
