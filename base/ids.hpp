#pragma once
#include <string>

namespace zorvane::base {

// Version-4 UUID from the system's random source, lower-case 8-4-4-4-12.
std::string uuid_v4();

}  // namespace zorvane::base
