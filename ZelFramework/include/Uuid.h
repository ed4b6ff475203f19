// Random UUIDs and their standard text.
#pragma once

#include <string>

#include <boost/uuid/uuid.hpp>

namespace ZEL8::Framework {

// Random (version 4) UUIDs from libuuid; keeps no state.
class UuidGenerator {
public:
    boost::uuids::uuid operator()() const;
};

// The 36-character lowercase 8-4-4-4-12 form.
std::string UuidToString(const boost::uuids::uuid& uuid);

}  // namespace ZEL8::Framework
