// Saves the whole screen as a PNG, for window tests of programs that no
// WebDriver session drives. Usage: zorvane-window-screenshot OUT.png
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2 || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "usage: %s OUT.png (with a display)\n", argv[0]);
    return 2;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  GError* error = nullptr;
  if (!shot || !gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "screenshot failed: %s\n", error ? error->message : "no image");
    return 1;
  }
  g_object_unref(shot);
  return 0;
}
