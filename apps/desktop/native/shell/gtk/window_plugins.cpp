/*
 * Answers the page's dialog, opener, process, window and webview plugin calls for the single main
 * window. call routes by plugin name, then each handler routes by command. A handler returns false
 * for a command it does not know and true once it has replied or taken charge of the reply. The
 * file dialog and link opening answer later: the call's reply goes into a heap Pending, which the
 * GTK callback takes back and frees. Sizes and positions are multiplied by the scale factor to
 * turn GTK's logical pixels into device pixels. The last mouse press is kept so that a window drag
 * can start from it.
 */
#include <functional>
#include <map>

#include "base/json_values.hpp"
#include "base/log.hpp"
#include "native/shell/gtk/gtk_parts.hpp"
#include "native/shell/permissions.hpp"

namespace zorvane::shell::gtk {

namespace {

using base::OrderedJson;
using Reply = std::shared_ptr<base::ipc::Reply>;

// A reply kept alive across an asynchronous GTK call.
struct Pending {
  // A shared pointer, so the reply stays alive until the callback answers.
  Reply reply;
};

// A missing or non-string value comes back empty, and callers treat that as not given.
std::string text_arg(const base::ipc::IpcCall& call, std::string_view key) {
  const auto& v = base::ipc::arg(call, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// "pdf" → "*.[pP][dD][fF]": GTK's patterns are case-sensitive, file names are not.
std::string any_case_pattern(std::string_view extension) {
  // For example "Pdf" gives "*.[pP][dD][fF]", and "mp3" gives "*.[mM][pP]3", because the digit has
  // no case and is copied as it is.
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = static_cast<char>(g_ascii_tolower(c));
    const char upper = static_cast<char>(g_ascii_toupper(c));
    // The ASCII case functions leave non-letters and non-ASCII bytes unchanged, so those bytes are
    // copied without brackets.
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

OrderedJson size_json(int width, int height) { return {{"width", width}, {"height", height}}; }
OrderedJson point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

OrderedJson monitor_json(GdkMonitor* monitor) {
  // A missing monitor is reported as JSON null instead of an object.
  if (!monitor) return nullptr;
  // Geometry and work area come in logical pixels and are scaled by each monitor's own factor: a
  // logical width of 1920 at scale 2 is reported as 3840.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // The model string can be absent, and the name is then null.
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? OrderedJson(model) : OrderedJson(nullptr)},
          {"size", size_json(geometry.width * scale, geometry.height * scale)},
          {"position", point_json(geometry.x * scale, geometry.y * scale)},
          {"workArea",
           {{"position", point_json(work.x * scale, work.y * scale)},
            {"size", size_json(work.width * scale, work.height * scale)}}},
          {"scaleFactor", scale}};
}

}  // namespace

WindowPlugins::WindowPlugins(GtkApplication* app, GtkWindow* window, WebKitWebView* view,
                             ShellExit& exit)
    : app_(app), window_(window), view_(view), exit_(exit) {
  // Records presses on the view so that start_dragging has a real button, position and timestamp
  // to give GTK.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
}

gboolean WindowPlugins::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& self = *static_cast<WindowPlugins*>(data);
  // Root coordinates are truncated to whole pixels. The event time goes to begin_move_drag.
  self.last_press_ = {event->button, static_cast<gint>(event->x_root),
                      static_cast<gint>(event->y_root), event->time};
  return FALSE;  // the page still gets the click
}

bool WindowPlugins::call(std::string_view plugin, std::string_view command,
                         base::ipc::IpcCall& call) {
  // Plugin names not listed here return false and leave the call unanswered by this host.
  if (plugin == "dialog") return dialog(command, call);
  if (plugin == "opener") return opener(command, call);
  if (plugin == "process") return process(command, call);
  if (plugin == "window") return window(command, call);
  if (plugin == "webview") return webview(command, call);
  return false;
}

bool WindowPlugins::dialog(std::string_view command, base::ipc::IpcCall& call) {
  if (command != "open") return false;
  const auto& options_arg = base::ipc::arg(call, "options");
  // A missing or non-object options argument acts as an empty object, so every option takes its
  // default.
  const base::Json options = options_arg.is_object() ? options_arg : base::Json::object();
  const bool directory = base::json_bool_member(options, "directory").value_or(false);
  const bool multiple = base::json_bool_member(options, "multiple").value_or(false);
  std::string title =
      base::json_string_member(options, "title").value_or(directory ? "Open Folder" : "Open File");

  // Without a title option, the title follows the mode: "Open Folder" for directories, "Open File"
  // otherwise.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), window_,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
      "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, multiple);
  // Local-only, so every chosen entry has a file-system path for get_filenames.
  gtk_file_chooser_set_local_only(files, TRUE);
  if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
    for (const auto& f : *it) {
      // Filter entries that are not objects are skipped. A filter without a name or extensions is
      // still added.
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      if (auto name = base::json_string_member(f, "name")) {
        gtk_file_filter_set_name(filter, name->c_str());
      }
      if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
        for (const auto& ext : *exts) {
          if (ext.is_string()) {
            gtk_file_filter_add_pattern(filter, any_case_pattern(ext.get<std::string>()).c_str());
          }
        }
      }
      gtk_file_chooser_add_filter(files, filter);  // takes the filter
    }
  }
  if (auto default_path = base::json_string_member(options, "defaultPath")) {
    const std::string& path = *default_path;
    // An existing directory opens the chooser inside it. Any other path is passed as the file to
    // preselect.
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(files, path.c_str());
    } else {
      gtk_file_chooser_set_filename(files, path.c_str());
    }
  }

  // Freed by the response handler, which takes it back into a unique_ptr whatever the response.
  auto* pending = new Pending{call.reply};
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                     GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
                     OrderedJson answer = nullptr;
                     // Cancel or closing the dialog replies null.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* names = gtk_file_chooser_get_filenames(chooser);
                       OrderedJson chosen = OrderedJson::array();
                       for (GSList* n = names; n; n = n->next) {
                         chosen.push_back(static_cast<const char*>(n->data));
                       }
                       g_slist_free_full(names, g_free);
                       // With multiple selection the reply is an array of paths; otherwise it is
                       // the first path, or null if none came back.
                       if (gtk_file_chooser_get_select_multiple(chooser)) {
                         answer = std::move(chosen);
                       } else if (!chosen.empty()) {
                         answer = chosen.front();
                       }
                     }
                     pending->reply->ok(answer);
                     // Releases the chooser made by gtk_file_chooser_native_new, which stays alive
                     // until this response.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return true;
}

bool WindowPlugins::opener(std::string_view command, base::ipc::IpcCall& call) {
  if (command != "open_url") return false;
  const auto& url_arg = base::ipc::arg(call, "url");
  // A non-string url is refused with an invalid-arguments error, and the call still counts as
  // handled.
  if (!url_arg.is_string()) {
    call.reply->refuse(base::ipc::invalid_args(call.name, "url", "expected a string"));
    return true;
  }
  const std::string url = url_arg;
  // check_opener_url decides which URLs may be opened, and its refusal goes back to the page
  // unchanged.
  if (auto refusal = check_opener_url(url)) {
    call.reply->refuse(std::move(*refusal));
    return true;
  }
  // Any non-empty "with" value is refused, because only the default handler is used here.
  if (!text_arg(call, "with").empty()) {
    call.reply->refuse("opening a link with a chosen program is not available on this platform");
    return true;
  }
  // GIO picks the user's handler for the scheme; no command line is ever built.
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
  // The answer comes from the async callback. A failure without a GError gets a generic message.
  g_app_info_launch_default_for_uri_async(
      url.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          pending->reply->ok(nullptr);
        } else {
          pending->reply->refuse(error ? error->message : "the link could not be opened");
          if (error) g_error_free(error);
        }
      },
      new Pending{call.reply});
  // Drops the reference returned by gdk_display_get_app_launch_context.
  g_object_unref(launch);
  return true;
}

bool WindowPlugins::process(std::string_view command, base::ipc::IpcCall& call) {
  if (command == "restart") {
    // Replies before quitting so the page gets its answer. run_app sees exit_.restart after the
    // loop ends and starts a new process.
    call.reply->ok(nullptr);
    exit_.restart = true;
    g_application_quit(G_APPLICATION(app_));
    return true;
  }
  if (command == "exit") {
    const auto& code = base::ipc::arg(call, "code");
    // A missing or non-integer code exits with 0.
    exit_.code = code.is_number_integer() ? code.get<int>() : 0;
    call.reply->ok(nullptr);
    g_application_quit(G_APPLICATION(app_));
    return true;
  }
  return false;
}

bool WindowPlugins::window(std::string_view command, base::ipc::IpcCall& call) {
  // Only a string label other than the main window's is refused. A missing or non-string label
  // means the main window.
  if (const auto& label = base::ipc::arg(call, "label");
      label.is_string() && label.get<std::string>() != kMainWindow) {
    call.reply->refuse("window not found: " + label.get<std::string>());
    return true;
  }
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  // Before the window is realized there is no GdkWindow, and the state reads as no flags set.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  auto& reply = *call.reply;

  if (command == "start_dragging") {
    // Button 0 means no press has been seen on the view yet.
    if (last_press_.button == 0) {
      reply.refuse("no mouse button is down");
    } else {
      gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.x_root,
                                 last_press_.y_root, last_press_.time);
      reply.ok(nullptr);
    }
    return true;
  }
  if (command == "internal_toggle_maximize") {
    // Toggles on the current state, so two calls in a row bring the window back to where it
    // started.
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
    reply.ok(nullptr);
    return true;
  }

  // Each getter runs only for the command that names it. They read widget, gdk, state and scale
  // from above, so window state is sampled once per call.
  const std::map<std::string_view, std::function<OrderedJson()>> getters = {
      {"is_maximized", [&] { return OrderedJson(bool(gtk_window_is_maximized(window_))); }},
      {"is_minimized", [&] { return OrderedJson((state & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
      {"is_fullscreen", [&] { return OrderedJson((state & GDK_WINDOW_STATE_FULLSCREEN) != 0); }},
      {"is_focused", [&] { return OrderedJson(bool(gtk_window_is_active(window_))); }},
      {"is_decorated", [&] { return OrderedJson(bool(gtk_window_get_decorated(window_))); }},
      {"is_resizable", [&] { return OrderedJson(bool(gtk_window_get_resizable(window_))); }},
      {"is_maximizable", [&] { return OrderedJson(bool(gtk_window_get_resizable(window_))); }},
      {"is_minimizable", [] { return OrderedJson(true); }},
      {"is_closable", [&] { return OrderedJson(bool(gtk_window_get_deletable(window_))); }},
      {"is_visible", [&] { return OrderedJson(bool(gtk_widget_get_visible(widget))); }},
      {"is_enabled", [&] { return OrderedJson(bool(gtk_widget_get_sensitive(widget))); }},
      {"is_always_on_top", [&] { return OrderedJson((state & GDK_WINDOW_STATE_ABOVE) != 0); }},
      {"title",
       [&] {
         // A window without a title replies with an empty string instead of null.
         const char* title = gtk_window_get_title(window_);
         return OrderedJson(title ? title : "");
       }},
      {"scale_factor", [&] { return OrderedJson(scale); }},
      {"theme",
       [] {
         gboolean dark = FALSE;
         // Reads the gtk-application-prefer-dark-theme setting: "dark" when it is TRUE, "light"
         // otherwise.
         g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                      nullptr);
         return OrderedJson(dark ? "dark" : "light");
       }},
      {"inner_size",
       [&] {
         return size_json(gtk_widget_get_allocated_width(widget) * scale,
                          gtk_widget_get_allocated_height(widget) * scale);
       }},
      {"outer_size",
       [&] {
         // Stays zero-sized while there is no GdkWindow. Otherwise the frame extents include the
         // window decorations.
         GdkRectangle frame{0, 0, 0, 0};
         if (gdk) gdk_window_get_frame_extents(gdk, &frame);
         return size_json(frame.width * scale, frame.height * scale);
       }},
      {"inner_position",
       [&] {
         int x = 0, y = 0;
         // The client area's origin in root coordinates, or (0, 0) while unrealized.
         if (gdk) gdk_window_get_origin(gdk, &x, &y);
         return point_json(x * scale, y * scale);
       }},
      {"outer_position",
       [&] {
         GdkRectangle frame{0, 0, 0, 0};
         if (gdk) gdk_window_get_frame_extents(gdk, &frame);
         return point_json(frame.x * scale, frame.y * scale);
       }},
      {"current_monitor",
       [&] {
         GdkDisplay* display = gtk_widget_get_display(widget);
         // Without a GdkWindow there is no current monitor, and the reply is null.
         return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
       }},
      {"primary_monitor",
       [&] {
         return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(widget)));
       }},
      {"available_monitors",
       [&] {
         GdkDisplay* display = gtk_widget_get_display(widget);
         OrderedJson all = OrderedJson::array();
         // Monitors are listed in GDK's index order, and each is scaled by its own factor.
         for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
           all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
         }
         return all;
       }},
      {"monitor_from_point",
       [&] {
         const auto& x = base::ipc::arg(call, "x");
         const auto& y = base::ipc::arg(call, "y");
         // Non-numeric x or y gives null. Device pixels are divided by the window's scale to reach
         // GDK's logical coordinates: (3000, 400) at scale 2 looks up (1500, 200).
         if (!x.is_number() || !y.is_number()) return OrderedJson(nullptr);
         return monitor_json(gdk_display_get_monitor_at_point(
             gtk_widget_get_display(widget), static_cast<int>(x.get<double>() / scale),
             static_cast<int>(y.get<double>() / scale)));
       }},
      {"cursor_position",
       [&] {
         GdkDisplay* display = gtk_widget_get_display(widget);
         GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
         int x = 0, y = 0;
         // Without a pointer device the position stays (0, 0).
         if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
         return point_json(x * scale, y * scale);
       }},
      {"get_all_windows", [] { return OrderedJson::array({std::string(kMainWindow)}); }},
  };
  auto it = getters.find(command);
  // Commands missing from the table return false, unhandled.
  if (it == getters.end()) return false;
  reply.ok(it->second());
  return true;
}

bool WindowPlugins::webview(std::string_view command, base::ipc::IpcCall& call) {
  GtkWidget* widget = GTK_WIDGET(view_);
  const int scale = gtk_widget_get_scale_factor(widget);
  // Only the main view exists, and it carries its window's label.
  if (command == "get_all_webviews") {
    call.reply->ok(
        OrderedJson::array({OrderedJson{{"label", kMainWindow}, {"windowLabel", kMainWindow}}}));
    return true;
  }
  if (command == "webview_size") {
    call.reply->ok(size_json(gtk_widget_get_allocated_width(widget) * scale,
                             gtk_widget_get_allocated_height(widget) * scale));
    return true;
  }
  if (command == "webview_position") {
    call.reply->ok(point_json(0, 0));  // the view fills the window
    return true;
  }
#ifndef NDEBUG
  // Present only in builds without NDEBUG. The inspector is closed when it already has a web view
  // and shown otherwise.
  if (command == "internal_toggle_devtools") {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    call.reply->ok(nullptr);
    return true;
  }
#endif
  // Any other webview command is left unhandled.
  return false;
}

}  // namespace zorvane::shell::gtk
