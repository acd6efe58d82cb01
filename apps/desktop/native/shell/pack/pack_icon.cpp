// Build step: decodes the 32 × 32 window icon into a C++ source holding its
// 4,096 bytes of RGBA, so the program reads no image at run time.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ICON.png OUT.cpp\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!icon) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error ? error->message : "unreadable");
    return 1;
  }
  const int width = gdk_pixbuf_get_width(icon), height = gdk_pixbuf_get_height(icon);
  if (width != 32 || height != 32 || !gdk_pixbuf_get_has_alpha(icon) ||
      gdk_pixbuf_get_n_channels(icon) != 4 || gdk_pixbuf_get_bits_per_sample(icon) != 8) {
    std::fprintf(stderr, "%s: expected 32 x 32 RGBA with 8 bits per sample\n", argv[1]);
    return 1;
  }
  const guchar* pixels = gdk_pixbuf_read_pixels(icon);
  const int stride = gdk_pixbuf_get_rowstride(icon);
  std::ofstream out(argv[2]);
  out << "// Generated from " << argv[1] << "; do not edit.\n"
      << "#include \"native/shell/config.hpp\"\n"
      << "namespace zorvane::shell {\n"
      << "const std::array<std::uint8_t, 4096> kWindowIconRgba = {\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 4; ++x) out << int(pixels[y * stride + x]) << ',';
    out << '\n';
  }
  out << "};\n}  // namespace zorvane::shell\n";
  g_object_unref(icon);
  return out ? 0 : 1;
}
