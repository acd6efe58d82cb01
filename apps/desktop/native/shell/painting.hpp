#pragma once
// How WebKit paints the page's layers. Without a hardware GPU, WebKit paints them with Skia's GL
// backend on Mesa's software renderer, whose buffers, shader code and caches count as the web
// process's memory (~70 MB more with a book open): there it paints on the CPU and keeps
// compositing. Where a GPU renders, WebKit's defaults stay.
#include <filesystem>
#include <optional>
#include <string>

namespace zorvane::shell {

// The variable WebKit reads to paint layers on the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

struct PaintingFacts {
  // A DRM render node (renderD*) exists: a GPU driver may render.
  bool render_node = false;
  // LIBGL_ALWAYS_SOFTWARE as set, if set: Mesa then renders in software.
  std::optional<std::string> always_software;
  // The CPU painting variable as set, if set: the user's choice stands.
  std::optional<std::string> cpu_painting;
};

// True when CPU painting should be switched on for the web process.
bool paint_on_cpu(const PaintingFacts& facts);

// Whether `dev_dri` holds a render node (the folder is /dev/dri on a running system).
bool has_render_node(const std::filesystem::path& dev_dri);

// Reads the facts of this machine and sets the variable when paint_on_cpu says so. Run before any
// thread starts and before WebKit starts its web process, which inherits the environment.
void choose_painting();

}  // namespace zorvane::shell
