#pragma once
// The update feed: the endpoint's placeholders, the release description and
// the choice of this build's entry in it.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "base/version.hpp"

namespace zorvane::shell::updater {

// What this build is, in the feed's words.
struct Target {
  std::string os = "linux";
  std::string arch = "x86_64";
  std::string bundle_type = "tarball";
  std::string current_version{base::kVersion};
};

// One release as the feed describes it, with this build's archive and signature.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  base::OrderedJson raw;  // the whole description, as received
};

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, plain or
// percent-encoded.
std::string endpoint_url(std::string_view address, const Target& target);

// Reads a description and picks this build's entry: "{os}-{arch}-{bundle_type}",
// then "{os}-{arch}"; without platforms, the top-level url and signature.
base::Result<Release, std::string> read_release(std::string_view body, const Target& target);

}  // namespace zorvane::shell::updater
