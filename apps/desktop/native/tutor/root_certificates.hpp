#pragma once
// The public root certificate authorities built into the program (PEM, concatenated).
#include <string_view>

namespace zorvane::tutor {

std::string_view built_in_root_certificates();

}  // namespace zorvane::tutor
