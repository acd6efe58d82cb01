/*
 * Lets WebDriver sessions drive the window. Automation is allowed on the context, and each session
 * that starts gets the application's name and version and a handler for its web view requests. The
 * first request gets the existing main view, and every later request gets a new view in its own
 * toplevel window. The shared AutomationState is freed only when the context's handler is
 * disconnected.
 */
#include "native/shell/gtk/gtk_parts.hpp"

namespace zorvane::shell::gtk {

namespace {

struct AutomationState {
  WebKitWebView* main_view;
  // Set once the main view has been handed out and never cleared here, so after that every request
  // builds a new window.
  bool main_view_given = false;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& state = *static_cast<AutomationState*>(data);
  // The session drives the real window first; later browsing contexts get windows of their own.
  if (!state.main_view_given) {
    state.main_view_given = true;
    return state.main_view;
  }
  // The new view is related to the main view and is flagged as controlled by automation.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", state.main_view,
                                            "is-controlled-by-automation", TRUE, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "zorvane");
  webkit_application_info_set_version(info, 0, 9, 9);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Freed by the destroy notify below when this handler is disconnected, which includes
  // finalization of the context.
  auto* state = new AutomationState{main_view};
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), state,
      [](gpointer p, GClosure*) { delete static_cast<AutomationState*>(p); }, GConnectFlags(0));
}

}  // namespace zorvane::shell::gtk
