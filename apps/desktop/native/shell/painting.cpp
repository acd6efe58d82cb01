/*
 * Decides at startup whether WebKit paints layers on the CPU. choose_painting gathers three facts
 * (a render node under /dev/dri, LIBGL_ALWAYS_SOFTWARE, the CPU painting variable), paint_on_cpu
 * judges them, and the variable is set without overwriting a value already there.
 */
#include "native/shell/painting.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace zorvane::shell {

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Mesa's own reading of a boolean variable: unset, empty, "0", "false", "n", "no" are off.
bool mesa_true(const std::optional<std::string>& value) {
  if (!value || value->empty()) return false;
  // Comparison is exact and case-sensitive, so "FALSE" or " 0" count as on; "f" is off as well.
  for (std::string_view off : {"0", "false", "n", "no", "f"}) {
    if (*value == off) return false;
  }
  return true;
}

}  // namespace

bool paint_on_cpu(const PaintingFacts& facts) {
  // Any set value, even "0" or empty, is the user's choice and leaves the environment alone.
  if (facts.cpu_painting) return false;
  return !facts.render_node || mesa_true(facts.always_software);
}

bool has_render_node(const std::filesystem::path& dev_dri) {
  std::error_code ec;
  // The error_code overloads make a missing or unreadable folder end the loop and give false
  // instead of throwing.
  for (std::filesystem::directory_iterator it(dev_dri, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void choose_painting() {
  const PaintingFacts facts{
      .render_node = has_render_node("/dev/dri"),
      .always_software = variable("LIBGL_ALWAYS_SOFTWARE"),
      .cpu_painting = variable(kCpuPaintingVariable),
  };
  // The last argument 0 keeps a value already set.
  if (paint_on_cpu(facts)) ::setenv(kCpuPaintingVariable, "1", 0);
}

}  // namespace zorvane::shell
