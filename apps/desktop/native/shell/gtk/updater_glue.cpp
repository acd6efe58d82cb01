/*
 * Two helpers for the window. One sets the window icon from an RGBA buffer. The other builds the
 * updater plugin from the configuration's "updater" entry, the running installation and an HTTP
 * client whose name carries the package version.
 */
#include <memory>

#include "base/http.hpp"
#include "native/shell/gtk/gtk_parts.hpp"
#include "native/shell/updater/updater_plugin.hpp"

namespace zorvane::shell::gtk {

void set_window_icon(GtkWindow* window, const std::array<std::uint8_t, 4096>& rgba) {
  // The buffer is wrapped without copying, so the array passed in must outlive the icon.
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  // Each pixel has four 8-bit samples including alpha, so rows are kWindowIconSize * 4 bytes
  // apart.
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                              kWindowIconSize, kWindowIconSize * 4);
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

std::unique_ptr<updater::UpdaterPlugin> make_updater_plugin(AppHandle& app,
                                                            const AppConfig& config) {
  auto it = config.plugins.find("updater");
  // When the "updater" entry is missing, from_json is given JSON null.
  auto settings = updater::UpdaterConfig::from_json(
      it != config.plugins.end() ? *it : base::OrderedJson(nullptr));
  updater::UpdaterParts parts;
  parts.target.current_version = std::string(config.package.version);
  parts.installation = updater::running_installation();
  parts.http =
      std::make_shared<base::http::Client>("zorvane/" + std::string(config.package.version));
  auto elevated = std::make_shared<updater::ElevatedMover>();
  // The elevated mover goes to the updater only when available() reports it usable.
  if (elevated->available()) parts.elevated = elevated;
  return std::make_unique<updater::UpdaterPlugin>(
      app, std::make_shared<updater::Updater>(std::move(settings), std::move(parts)));
}

}  // namespace zorvane::shell::gtk
