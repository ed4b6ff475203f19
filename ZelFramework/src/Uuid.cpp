/*
 * Makes random UUIDs with libuuid and prints them through Boost's stream output as the
 * 36-character hyphenated lowercase form.
 */
#include "Uuid.h"

#include <cstring>
#include <sstream>

#include <boost/uuid/uuid_io.hpp>
#include <uuid/uuid.h>

namespace ZEL8::Framework {

boost::uuids::uuid UuidGenerator::operator()() const {
    uuid_t bytes{};
    uuid_generate_random(bytes);
    boost::uuids::uuid uuid{};
    static_assert(sizeof(bytes) == sizeof(uuid.data), "16 bytes each");
    // Both are 16 raw bytes, so a plain copy carries the value over.
    std::memcpy(uuid.data, bytes, sizeof(bytes));
    return uuid;
}

std::string UuidToString(const boost::uuids::uuid& uuid) {
    std::ostringstream text;
    text << uuid;
    return text.str();
}

}  // namespace ZEL8::Framework
