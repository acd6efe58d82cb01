/*
 * Answers requests for the app's custom URI scheme in a WebKit context. register_app_scheme hands
 * WebKit a heap SchemeSource, freed by the destroy callback, and marks the scheme secure and
 * CORS-enabled. on_request sends paths under kBytesPath to serve_bytes, which takes a byte reply
 * from the shared BytesStore by token, and every other path to serve_asset over the configured
 * assets and policy. finish wraps either body in a memory stream and completes with status 200 and
 * headers; fail completes with a not-found error.
 */
#include "base/log.hpp"
#include "native/shell/asset_server.hpp"
#include "native/shell/gtk/gtk_parts.hpp"

namespace zorvane::shell::gtk {

namespace {

struct SchemeSource {
  // A raw pointer to the caller's AppConfig, so that configuration must outlive the scheme's
  // registration.
  const AppConfig* config;
  std::shared_ptr<BytesStore> bytes;
};

// The body is handed to WebKit without a copy: the stream owns it.
template <class Body>
void finish(WebKitURISchemeRequest* request, Body body, const std::string& content_type,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body moves to the heap so its buffer stays valid until GLib releases the GBytes, whose
  // free function deletes it.
  auto* owned = new Body(std::move(body));
  // Read before the GBytes takes the buffer; this is the length the response reports.
  const auto size = static_cast<gint64>(owned->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Body*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response);
  // finish_with_response has been called, so these unrefs drop only the references this function
  // took.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void fail(WebKitURISchemeRequest* request, const std::string& why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_bytes(WebKitURISchemeRequest* request, SchemeSource& source, std::string_view path) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Only the page's one GET consumes the bytes.
  if (method && std::string_view(method) != "GET") {
    fail(request, "raw replies are fetched with GET");
    return;
  }
  // The token is what follows kBytesPath, cut at the first '?' or '#': kBytesPath + "abc?x=1"
  // gives "abc".
  std::string_view token = path.substr(kBytesPath.size());
  token = token.substr(0, token.find_first_of("?#"));
  auto bytes = source.bytes->take(token);
  // A token that take finds nothing for is answered with a not-found error naming it.
  if (!bytes) {
    fail(request, "no such raw reply: " + std::string(token));
    return;
  }
  finish(request, std::move(*bytes), "application/octet-stream",
         {{"Access-Control-Allow-Origin", std::string(kAppOrigin)}});
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& source = *static_cast<SchemeSource*>(data);
  const std::string path = path_of_url(webkit_uri_scheme_request_get_uri(request));
  if (std::string_view(path).starts_with(kBytesPath)) {
    serve_bytes(request, source, path);
    return;
  }
  // Built for each request from the configuration, so it reads whatever assets and policy config
  // holds at that moment.
  const AssetServer server{source.config->assets, source.config->policy};
  auto response = serve_asset(server, AssetRequest{path});
  if (!response) {
    ZV_WARN(kTarget, "request of the app origin failed",
            {base::log::plain("error", response.error())});
    fail(request, response.error());
    return;
  }
  finish(request, std::move(response->body), response->content_type, response->headers);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AppConfig& config,
                         std::shared_ptr<BytesStore> bytes) {
  auto* source = new SchemeSource{&config, std::move(bytes)};
  // The scheme name is copied into a std::string because the C API needs a null-terminated string.
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_request,
                                         source,
                                         [](gpointer p) { delete static_cast<SchemeSource*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAppScheme).c_str());
}

}  // namespace zorvane::shell::gtk
