/*
 * Takes files dragged onto the web view from other applications and reports them to the page as
 * app events, instead of letting WebKit drop them. The first motion of a new drag context requests
 * its URI list at once. The stage goes from Idle to Entering, then to Inside when the paths
 * arrive, or to Dropping if the drop comes first; in that case the late data sends both enter and
 * drop. Leaves wait for an idle callback because GTK sends a leave just before a drop, and the
 * drop clears the pending flag. Handlers ignore every context except the tracked one.
 */
#include "base/text.hpp"
#include "native/shell/gtk/gtk_parts.hpp"

namespace zorvane::shell::gtk {

namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// Valid UTF-8 is returned unchanged. Otherwise the bytes are decoded one code point at a time and
// re-encoded, so the page gets valid text even from file names that are not UTF-8. decode_utf8
// must advance pos, or the loop never ends.
std::string lossy_text(const char* bytes) {
  std::string_view raw(bytes);
  if (base::text::is_valid_utf8(raw)) return std::string(raw);
  std::string text;
  for (std::size_t pos = 0; pos < raw.size();) {
    base::text::append_utf8(text, base::text::decode_utf8(raw, pos));
  }
  return text;
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    // URIs that are not file URIs fail conversion, return null and are skipped.
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.push_back(lossy_text(path));
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

FileDrop::FileDrop(WebKitWebView* view, AppHandle& app) : view_(view), app_(app) {
  // Connected before WebKit's class handlers run: a handled drag never reaches them.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this);
}

FileDrop::~FileDrop() {
  // A queued leave callback holds this pointer, so its source is removed before the object goes
  // away.
  if (leave_idle_) g_source_remove(leave_idle_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

bool FileDrop::from_outside_with_files(GdkDragContext* context) const {
  // Drags that start inside the page (text, links, images) stay WebKit's.
  if (gtk_drag_get_source_widget(context)) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  }
  return false;
}

base::OrderedJson FileDrop::position() const {
  // GTK reports logical pixels, and the scale factor turns them into device pixels: (100, 40) at
  // scale 2 is sent as (200, 80).
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  return {{"x", x_ * scale}, {"y", y_ * scale}};
}

void FileDrop::reset() {
  context_ = nullptr;
  stage_ = Stage::Idle;
  paths_.clear();
  leave_pending_ = false;
}

void FileDrop::emit_drop(guint time) {
  app_.emit("drag-drop", {{"paths", paths_}, {"position", position()}});
  // Reports success without asking the source to delete its files.
  gtk_drag_finish(context_, TRUE, FALSE, time);
  reset();
}

gboolean FileDrop::on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                             gpointer data) {
  auto& self = *static_cast<FileDrop*>(data);
  if (context != self.context_) {
    // Drags from inside the page, or drags without a URI list, return FALSE and go on to WebKit's
    // own handlers.
    if (!self.from_outside_with_files(context)) return FALSE;
    self.reset();
    self.context_ = context;
    self.stage_ = Stage::Entering;
    // The paths are fetched now so that drag-enter can carry them before any drop; they arrive in
    // on_data.
    gtk_drag_get_data(widget, context, uri_list(), time);
  }
  // Any motion cancels a leave queued earlier for this drag, because the pointer is back over the
  // view.
  self.leave_pending_ = false;
  self.x_ = x;
  self.y_ = y;
  const GdkDragAction offered = gdk_drag_context_get_actions(context);
  // Copy is chosen when the source offers it, so the source keeps its files; otherwise the
  // source's suggested action is accepted.
  gdk_drag_status(context,
                  (offered & GDK_ACTION_COPY) ? GDK_ACTION_COPY
                                              : gdk_drag_context_get_suggested_action(context),
                  time);
  // drag-over waits until drag-enter has gone out with the paths.
  if (self.stage_ == Stage::Inside) self.app_.emit("drag-over", {{"position", self.position()}});
  return TRUE;
}

void FileDrop::on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& self = *static_cast<FileDrop*>(data);
  if (context != self.context_) return;
  // Stops WebKit's own leave handling from seeing a drag that is handled here.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave just before a drop: decide once the drop had its chance.
  self.leave_pending_ = true;
  if (!self.leave_idle_) self.leave_idle_ = g_idle_add(on_leave_idle, &self);
}

gboolean FileDrop::on_leave_idle(gpointer data) {
  auto& self = *static_cast<FileDrop*>(data);
  // Cleared first so that a later leave can queue a fresh idle source.
  self.leave_idle_ = 0;
  if (self.leave_pending_) {
    if (self.stage_ == Stage::Inside) self.app_.emit("drag-leave", nullptr);
    self.reset();
  }
  return G_SOURCE_REMOVE;
}

gboolean FileDrop::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                           gpointer data) {
  auto& self = *static_cast<FileDrop*>(data);
  if (context != self.context_) return FALSE;
  self.leave_pending_ = false;
  self.x_ = x;
  self.y_ = y;
  // If the paths have already arrived, the drop is reported now; otherwise on_data finishes it.
  if (self.stage_ == Stage::Inside) {
    self.emit_drop(time);
  } else {
    self.stage_ = Stage::Dropping;  // the paths are on their way
  }
  return TRUE;
}

void FileDrop::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                       GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto& self = *static_cast<FileDrop*>(data);
  if (context != self.context_) return;
  // Stops WebKit from receiving the URI list of this drag.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  self.paths_ = local_paths(selection);
  if (self.stage_ == Stage::Entering) {
    self.stage_ = Stage::Inside;
    self.app_.emit("drag-enter", {{"paths", self.paths_}, {"position", self.position()}});
  } else if (self.stage_ == Stage::Dropping) {
    // Data that lands after the drop still sends drag-enter first, so the page always sees enter
    // before drop.
    self.app_.emit("drag-enter", {{"paths", self.paths_}, {"position", self.position()}});
    self.emit_drop(time);
  }
}

}  // namespace zorvane::shell::gtk
