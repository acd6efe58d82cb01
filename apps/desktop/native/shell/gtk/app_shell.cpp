#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/log.hpp"
#include "native/shell/asset_server.hpp"
#include "native/shell/gtk/gtk_parts.hpp"
#include "native/shell/permissions.hpp"
#include "native/shell/updater/updater_plugin.hpp"

namespace zorvane::shell {

namespace gtk {
namespace {

// Without a session bus there is nobody to hand files to: run as a plain,
// non-unique application rather than let GLib try to start a bus.
bool session_bus_reachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

class AppShell {
 public:
  AppShell(AppHandle& app, const AppConfig& config, ShellHandlers handlers, ShellOptions options)
      : app_(app), config_(config), handlers_(std::move(handlers)), options_(options) {}

  ~AppShell() {
    if (setup_.joinable()) setup_.join();
    // A view never placed in the window (a second launch) is ours to end.
    if (!window_ && view_) {
      gtk_widget_destroy(GTK_WIDGET(view_));
      g_object_unref(view_);
    }
    app_.set_event_sink(nullptr);
    drop_.reset();
    bridge_.reset();
    plugins_.reset();
    updater_.reset();
    if (delivery_) delivery_->detach();
    if (gtk_app_) g_object_unref(gtk_app_);
  }

  base::Result<ShellExit, std::string> run() {
    // The window's class ("Zorvane") comes from this name; the desktop entry's
    // StartupWMClass names it.
    g_set_prgname(std::string(config_.package.package).c_str());
    if (!gtk_init_check(nullptr, nullptr)) return base::err(std::string("cannot open the display"));
    // The web process takes longest to start: it starts before the single-instance check.
    // Nothing is drawn and no request is answered until the main loop runs, which only
    // the running instance does.
    create_view();
    GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
    if (!session_bus_reachable()) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    gtk_app_ = gtk_application_new(std::string(config_.package.identifier).c_str(), flags);
    GApplication* gapp = G_APPLICATION(gtk_app_);
    g_signal_connect(gapp, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(gapp, "open", G_CALLBACK(on_open), this);

    GError* error = nullptr;
    if (!g_application_register(gapp, nullptr, &error)) {
      std::string why = error ? error->message : "the application could not be registered";
      if (error) g_error_free(error);
      return base::err(why);
    }
    if (g_application_get_is_remote(gapp)) {
      hand_over(gapp);
      return ShellExit{};
    }
    // Only the running instance sets up, and it does so while GTK and the page start.
    start_setup();
    // The command line was read by run_app; the files on it reach the pending list at setup.
    char program[] = "zorvane";
    char* argv[] = {program, nullptr};
    const int status = g_application_run(gapp, 1, argv);
    if (setup_.joinable()) setup_.join();
    if (status != 0 && exit_.code == 0) exit_.code = status;
    return exit_;
  }

 private:
  // A second launch: its files (or just a wake-up) go to the running instance.
  void hand_over(GApplication* gapp) {
    std::vector<GFile*> files;
    for (const auto& arg : app_.command_line()) {
      files.push_back(g_file_new_for_commandline_arg(arg.c_str()));
    }
    if (files.empty()) {
      g_application_activate(gapp);
    } else {
      g_application_open(gapp, files.data(), static_cast<gint>(files.size()), "");
    }
    for (GFile* f : files) g_object_unref(f);
    if (GDBusConnection* bus = g_application_get_dbus_connection(gapp)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  }

  static void on_activate(GApplication*, gpointer data) {
    auto& self = *static_cast<AppShell*>(data);
    if (self.window_) {
      gtk_window_present(GTK_WINDOW(self.window_));
      return;
    }
    if (!self.view_) self.create_view();
    self.create_window();
  }

  // Commands that come before the setup ends wait for it (AppHandle::after_setup); a
  // failed setup stops the program from the main loop.
  void start_setup() {
    if (!handlers_.setup) return;
    app_.begin_setup();
    setup_ = std::thread([this] {
      auto setup = handlers_.setup(app_);
      if (!setup) {
        const std::string message = "Failed to setup app: " + app_error_message(setup.error());
        ZV_ERROR(kTarget, message);
        std::fprintf(stderr, "%s\n", message.c_str());
        g_idle_add(on_setup_failed, this);
      }
      app_.end_setup();
    });
  }

  static gboolean on_setup_failed(gpointer data) {
    auto& self = *static_cast<AppShell*>(data);
    self.exit_.code = 1;
    g_application_quit(G_APPLICATION(self.gtk_app_));
    return G_SOURCE_REMOVE;
  }

  static void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
    auto& self = *static_cast<AppShell*>(data);
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
      gchar* uri = g_file_get_uri(files[i]);
      if (uri) urls.emplace_back(uri);
      g_free(uri);
    }
    if (self.handlers_.opened) self.handlers_.opened(self.app_, urls);
    if (self.window_) gtk_window_present(GTK_WINDOW(self.window_));
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto& self = *static_cast<AppShell*>(data);
    if (!self.bridge_ || !self.view_) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The page sends text; anything else is read as its JSON form and judged like text.
    gchar* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    const char* uri = webkit_web_view_get_uri(self.view_);
    const bool from_app_page = uri && is_app_page(uri);
    self.bridge_->handle_message(text ? text : "", self.config_.window.label, from_app_page);
    g_free(text);
  }

  // Every request is answered here, so none falls through to WebKit's defaults.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer) {
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      const char* uri = webkit_web_view_get_uri(view);
      allow = allow_user_media(
          uri ? uri : "",
          {.audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE,
           .video = webkit_user_media_permission_is_for_video_device(media) != FALSE,
           .display = webkit_user_media_permission_is_for_display_device(media) != FALSE});
    }
    if (allow) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string own = std::string(kAppOrigin) + "/";
    if (uri && (std::string_view(uri).starts_with(own) || std::string_view(uri) == kAppOrigin)) {
      return FALSE;
    }
    // Links leave through the opener plugin, never by navigating the window away.
    ZV_WARN(kTarget, "refused a navigation away from the app",
            {base::log::text("url", uri ? uri : "")});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
    auto& self = *static_cast<AppShell*>(data);
    if (!self.handlers_.window_event) return;
    WindowEvent event{WindowEvent::Kind::Focused, bool(gtk_window_is_active(GTK_WINDOW(window)))};
    self.handlers_.window_event(self.app_, event);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& self = *static_cast<AppShell*>(data);
    if (self.handlers_.window_event) {
      self.handlers_.window_event(self.app_, WindowEvent{WindowEvent::Kind::CloseRequested});
    }
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto& self = *static_cast<AppShell*>(data);
    if (self.handlers_.window_event) {
      self.handlers_.window_event(self.app_, WindowEvent{WindowEvent::Kind::Destroyed});
    }
    self.app_.set_event_sink(nullptr);
    self.drop_.reset();
    self.bridge_.reset();
    self.plugins_.reset();
    self.delivery_->queue()->page_gone();
    self.delivery_->detach();
    self.view_ = nullptr;
    self.window_ = nullptr;
  }

  // A new document in the view means the page before it is gone, with its calls and
  // channels (a reload too).
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& self = *static_cast<AppShell*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && self.delivery_) self.delivery_->queue()->page_gone();
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer) {
    ZV_ERROR(kTarget, "the web view's process ended", {base::log::num("reason", int(reason))});
  }

  void create_view() {
    WebKitWebContext* context = webkit_web_context_get_default();
    bytes_ = std::make_shared<BytesStore>();
    register_app_scheme(context, config_, bytes_);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, "ipc");

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The tutor records the microphone; who may use it is decided in on_permission_request.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    // Fake microphone and camera for the window tests; never without --automation.
    webkit_settings_set_enable_mock_capture_devices(settings,
                                                    options_.automation && options_.mock_capture);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif

    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", options_.automation, nullptr));
    g_object_ref_sink(view_);
    g_object_unref(content);
    g_object_unref(settings);
    if (options_.automation) allow_automation(context, view_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

    const std::string start =
        std::string(kAppOrigin) + "/" + std::string(config_.window.start_page);
    webkit_web_view_load_uri(view_, start.c_str());
  }

  // The page's messages wait in the main loop, which runs only after this: the bridge is
  // there for the first one.
  void create_window() {
    const WindowConfig& w = config_.window;
    window_ = gtk_application_window_new(gtk_app_);
    gtk_window_set_title(GTK_WINDOW(window_), std::string(w.title).c_str());
    set_window_icon(GTK_WINDOW(window_), *config_.window_icon);
    gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
    // The minimum is the web view's, so the frame never counts against it.
    gtk_widget_set_size_request(GTK_WIDGET(view_), w.min_width, w.min_height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_object_unref(view_);  // the window holds it now

    g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    delivery_ = PageDelivery::create();
    delivery_->attach(view_);
    plugins_ = std::make_unique<WindowPlugins>(gtk_app_, GTK_WINDOW(window_), view_, exit_);
    updater_ = make_updater_plugin(app_, config_);
    bridge_ = std::make_unique<Bridge>(app_, delivery_->queue(), bytes_, handlers_.commands,
                                       plugins_.get(), updater_.get());
    if (w.file_drop) drop_ = std::make_unique<FileDrop>(view_, app_);
    app_.set_event_sink(std::make_shared<PageEvents>(delivery_->queue()));
    gtk_widget_show_all(window_);
  }

  AppHandle& app_;
  const AppConfig& config_;
  ShellHandlers handlers_;
  ShellOptions options_;
  ShellExit exit_;
  GtkApplication* gtk_app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<BytesStore> bytes_;
  std::shared_ptr<PageDelivery> delivery_;
  std::unique_ptr<WindowPlugins> plugins_;
  std::unique_ptr<updater::UpdaterPlugin> updater_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<FileDrop> drop_;
  std::thread setup_;
};

}  // namespace
}  // namespace gtk

base::Result<ShellExit, std::string> run_shell(AppHandle& app, const AppConfig& config,
                                               ShellHandlers handlers, ShellOptions options) {
  gtk::AppShell shell(app, config, std::move(handlers), options);
  return shell.run();
}

}  // namespace zorvane::shell
