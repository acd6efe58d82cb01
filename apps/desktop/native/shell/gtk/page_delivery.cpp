#include "base/log.hpp"
#include "native/shell/gtk/gtk_parts.hpp"

namespace zorvane::shell::gtk {

namespace {

// The page may not have its bridge yet (still loading) or any more (reloading):
// such messages are dropped, as the page drops events it has no listener for.
constexpr const char* kDeliver = "if (window.__ZORVANE_IPC__) window.__ZORVANE_IPC__.deliver(m);";

void delivered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value) g_object_unref(value);
  if (error) {
    ZV_DEBUG(kTarget, "a message did not reach the page",
             {base::log::plain("error", error->message)});
    g_error_free(error);
  }
}

}  // namespace

std::shared_ptr<PageDelivery> PageDelivery::create() {
  std::shared_ptr<PageDelivery> delivery(new PageDelivery());
  std::weak_ptr<PageDelivery> weak = delivery;
  delivery->queue_ = std::make_shared<PageQueue>([weak] {
    if (auto self = weak.lock()) self->schedule();
  });
  return delivery;
}

void PageDelivery::attach(WebKitWebView* view) {
  detach();
  view_ = WEBKIT_WEB_VIEW(g_object_ref(view));
}

void PageDelivery::detach() {
  if (view_) g_object_unref(view_);
  view_ = nullptr;
}

void PageDelivery::schedule() {
  // g_idle_add is safe from any thread; the main loop runs the drain.
  auto* self = new std::shared_ptr<PageDelivery>(shared_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<PageDelivery>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      self, [](gpointer data) { delete static_cast<std::shared_ptr<PageDelivery>*>(data); });
}

void PageDelivery::drain() {
  // Taking everything at once keeps the order: a later push schedules another drain.
  for (auto& message : queue_->drain()) {
    if (!view_) continue;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "m", g_variant_new_string(message.c_str()));
    webkit_web_view_call_async_javascript_function(view_, kDeliver, -1,
                                                   g_variant_builder_end(&args), nullptr, nullptr,
                                                   nullptr, delivered, nullptr);
  }
}

}  // namespace zorvane::shell::gtk
