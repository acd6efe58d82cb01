// The engine's floor for the window benchmarks: the least a GTK 3 + WebKitGTK program can do
// for the same paths the real program takes.
//
//   minimal-window                 cold start: opens a 1440×920 window on a page of its own custom
//                                  scheme whose module script posts "ready" to a script message
//                                  handler; prints "ready" and exits.
//   minimal-window --root DIR      cold start of a front end built into DIR, served as it lies on
//                                  disk: prints "ready" and exits at its first get_settings call.
//   minimal-window --root DIR --stay
//                                  serves DIR as --root does but stays open until killed: prints
//                                  "loaded" when the page has loaded and each script message it
//                                  receives (the memory benchmark's floor: PDF.js's own viewer).
//   minimal-window --serve FILE    stays open and takes commands on standard input, one a line:
//                                  "run ROUTE" brings FILE's bytes into the page by ROUTE and
//                                  prints "time ROUTE MS BYTES"; "quit" ends. Routes:
//     scheme-memory  fetch of the custom scheme, the bytes read into memory before the request
//     scheme-read    fetch of the custom scheme, the file read into a new buffer per request
//     scheme-mapped  fetch of the custom scheme, the file mapped per request
//     scheme-stream  fetch of the custom scheme, the file streamed from its descriptor
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>minimal</title>"
    "<script type=\"module\" src=\"/main.js\"></script></head><body><div id=\"root\"></div>"
    "</body></html>";

static const char kScript[] =
    "window.runOnce = async (route) => {\n"
    "  const t = performance.now();\n"
    "  const buffer = await (await fetch('/bytes/' + route)).arrayBuffer();\n"
    "  const ms = performance.now() - t;\n"
    "  window.webkit.messageHandlers.ipc.postMessage(`time ${route} ${ms.toFixed(1)} "
    "${buffer.byteLength}`);\n"
    "};\n"
    "window.webkit.messageHandlers.ipc.postMessage('ready');\n";

static const char* root_dir;
static const char* file_path;
static GBytes* preloaded;
static gboolean serving;
static gboolean staying;
static WebKitWebView* view;

static void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                    const char* type) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void respond_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
  respond(request, g_memory_input_stream_new_from_bytes(bytes), (gint64)g_bytes_get_size(bytes),
          type);
}

static void fail(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

static GBytes* read_file(void) {
  gchar* data = NULL;
  gsize size = 0;
  if (!g_file_get_contents(file_path, &data, &size, NULL)) return NULL;
  return g_bytes_new_take(data, size);
}

static GBytes* map_file(void) {
  GMappedFile* mapped = g_mapped_file_new(file_path, FALSE, NULL);
  if (!mapped) return NULL;
  GBytes* bytes = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  return bytes;
}

static const char* type_of(const char* path) {
  static const char* const types[][2] = {{".html", "text/html"},
                                         {".js", "text/javascript"},
                                         {".mjs", "text/javascript"},
                                         {".css", "text/css"},
                                         {".svg", "image/svg+xml"}};
  for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
    if (g_str_has_suffix(path, types[i][0])) return types[i][1];
  }
  return "application/octet-stream";
}

static void serve_root(WebKitURISchemeRequest* request, const char* path) {
  if (strstr(path, "..")) {
    fail(request, "no such path");
    return;
  }
  gchar* file = g_build_filename(root_dir, strcmp(path, "/") == 0 ? "index.html" : path, NULL);
  gchar* data = NULL;
  gsize size = 0;
  if (!g_file_get_contents(file, &data, &size, NULL)) {
    g_free(file);
    g_free(data);
    file = g_build_filename(root_dir, "index.html", NULL);
    if (!g_file_get_contents(file, &data, &size, NULL)) {
      g_free(file);
      fail(request, "no such path");
      return;
    }
  }
  GBytes* bytes = g_bytes_new_take(data, size);
  respond_bytes(request, bytes, type_of(file));
  g_bytes_unref(bytes);
  g_free(file);
}

static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (root_dir) {
    serve_root(request, path);
    return;
  }
  if (strcmp(path, "/") == 0 || strcmp(path, "/index.html") == 0) {
    GBytes* page = g_bytes_new_static(kPage, sizeof kPage - 1);
    respond_bytes(request, page, "text/html");
    g_bytes_unref(page);
  } else if (strcmp(path, "/main.js") == 0) {
    GBytes* script = g_bytes_new_static(kScript, sizeof kScript - 1);
    respond_bytes(request, script, "text/javascript");
    g_bytes_unref(script);
  } else if (file_path && strcmp(path, "/bytes/scheme-memory") == 0) {
    respond_bytes(request, preloaded, "application/octet-stream");
  } else if (file_path && (strcmp(path, "/bytes/scheme-read") == 0 ||
                           strcmp(path, "/bytes/scheme-mapped") == 0)) {
    GBytes* bytes = strcmp(path, "/bytes/scheme-read") == 0 ? read_file() : map_file();
    if (!bytes) {
      fail(request, "unreadable");
      return;
    }
    respond_bytes(request, bytes, "application/octet-stream");
    g_bytes_unref(bytes);
  } else if (file_path && strcmp(path, "/bytes/scheme-stream") == 0) {
    const int fd = open(file_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      fail(request, "unreadable");
      return;
    }
    const gint64 size = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    respond(request, g_unix_input_stream_new(fd, TRUE), size, "application/octet-stream");
  } else {
    fail(request, "no such path");
  }
}

static void on_ipc_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                           gpointer data) {
  (void)manager;
  (void)data;
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("%s\n", text);
  fflush(stdout);
  if (staying) {
    g_free(text);
    return;
  }
  if (strcmp(text, "ready") == 0 && !serving) exit(0);
  if (root_dir && strstr(text, "\"get_settings\"")) {
    printf("ready\n");
    fflush(stdout);
    exit(0);
  }
  g_free(text);
}

static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  (void)web_view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("loaded\n");
  fflush(stdout);
}

static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)condition;
  (void)data;
  gchar* line = NULL;
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  g_strstrip(line);
  if (g_str_has_prefix(line, "run ")) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "route", g_variant_new_string(line + 4));
    webkit_web_view_call_async_javascript_function(view, "window.runOnce(route);", -1,
                                                   g_variant_builder_end(&args), NULL, NULL, NULL,
                                                   NULL, NULL);
  } else if (strcmp(line, "quit") == 0) {
    gtk_main_quit();
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc == 3 && strcmp(argv[1], "--root") == 0) root_dir = argv[2];
  if (argc == 4 && strcmp(argv[1], "--root") == 0 && strcmp(argv[3], "--stay") == 0) {
    root_dir = argv[2];
    staying = TRUE;
  }
  if (argc == 3 && strcmp(argv[1], "--serve") == 0) {
    serving = TRUE;
    file_path = argv[2];
    preloaded = read_file();
    if (!preloaded) {
      fprintf(stderr, "minimal-window: cannot read %s\n", file_path);
      return 1;
    }
  }

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "minimal", on_scheme, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "minimal");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "minimal");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_ipc_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "ipc");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 920);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content, NULL));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (staying) g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(view, "minimal://app/index.html");
  gtk_widget_show_all(window);

  if (serving) {
    GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP, on_stdin, NULL);
  }
  gtk_main();
  return 0;
}
