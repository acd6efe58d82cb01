#pragma once
// The pieces of the GTK/WebKitGTK adapter, shared between its sources only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "native/core/app_handle.hpp"
#include "native/shell/bridge.hpp"
#include "native/shell/config.hpp"
#include "native/shell/page_queue.hpp"
#include "native/shell/shell.hpp"

namespace zorvane::shell::updater {
class UpdaterPlugin;
}

namespace zorvane::shell::gtk {

inline constexpr std::string_view kTarget = "zorvane_lib::shell";

// Hands the page queue's messages to the page, on the main thread, each as one
// call of window.__ZORVANE_IPC__.deliver(m) with m passed as an argument.
class PageDelivery : public std::enable_shared_from_this<PageDelivery> {
 public:
  static std::shared_ptr<PageDelivery> create();
  const std::shared_ptr<PageQueue>& queue() const { return queue_; }
  void attach(WebKitWebView* view);  // main thread
  void detach();                     // main thread

 private:
  PageDelivery() = default;
  void schedule();  // any thread
  void drain();     // main thread

  std::shared_ptr<PageQueue> queue_;
  WebKitWebView* view_ = nullptr;  // main thread only; a reference is held while attached
};

// Serves the app origin's scheme from the asset table and the byte store.
void register_app_scheme(WebKitWebContext* context, const AppConfig& config,
                         std::shared_ptr<BytesStore> bytes);

// Files dragged onto the view from outside: the page hears "drag-enter" (paths),
// "drag-over", "drag-leave" and "drag-drop" (paths) instead of WebKit's own drop.
class FileDrop {
 public:
  FileDrop(WebKitWebView* view, AppHandle& app);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  enum class Stage { Idle, Entering, Inside, Dropping };
  static gboolean on_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                      gpointer);
  static gboolean on_leave_idle(gpointer);
  bool from_outside_with_files(GdkDragContext* context) const;
  base::OrderedJson position() const;
  void emit_drop(guint time);
  void reset();

  WebKitWebView* view_;
  AppHandle& app_;
  GdkDragContext* context_ = nullptr;  // the drag we handle, not owned
  Stage stage_ = Stage::Idle;
  std::vector<std::string> paths_;
  int x_ = 0, y_ = 0;
  bool leave_pending_ = false;
  guint leave_idle_ = 0;
};

// The plugins that need the window.
class WindowPlugins final : public PluginHost {
 public:
  WindowPlugins(GtkApplication* app, GtkWindow* window, WebKitWebView* view, ShellExit& exit);
  bool call(std::string_view plugin, std::string_view command, base::ipc::IpcCall& call) override;

 private:
  static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer);
  bool dialog(std::string_view command, base::ipc::IpcCall& call);
  bool opener(std::string_view command, base::ipc::IpcCall& call);
  bool process(std::string_view command, base::ipc::IpcCall& call);
  bool window(std::string_view command, base::ipc::IpcCall& call);
  bool webview(std::string_view command, base::ipc::IpcCall& call);

  GtkApplication* app_;
  GtkWindow* window_;
  WebKitWebView* view_;
  ShellExit& exit_;
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  } last_press_;
};

// The compiled-in 32 × 32 RGBA icon on the window.
void set_window_icon(GtkWindow* window, const std::array<std::uint8_t, 4096>& rgba);

// The self-updater, configured from the plugin map's "updater" entry, for the
// program's own install folder.
std::unique_ptr<updater::UpdaterPlugin> make_updater_plugin(AppHandle& app,
                                                            const AppConfig& config);

// WebDriver sessions drive the main view (tests started with --automation).
void allow_automation(WebKitWebContext* context, WebKitWebView* main_view);

}  // namespace zorvane::shell::gtk
