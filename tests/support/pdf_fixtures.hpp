#pragma once
// Small PDF files for tests, written at test time: pages of text runs in a
// standard or a CID-keyed font (not embedded), pages that only hold an image,
// link annotations (web and mail addresses, named and explicit destinations)
// and page rotation. The cross-reference table carries the objects' real byte
// offsets.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::test_support::pdf {

struct Font {
  // A standard Type 1 font read with WinAnsiEncoding while `cmap` is empty.
  std::string base_font = "Helvetica";
  // A CID-keyed (Type 0) font read through a predefined CMap, e.g. base font
  // "STSong-Light", cmap "UniGB-UCS2-H", ordering "GB1", supplement 2; its text
  // runs hold the CMap's codes (see utf16be).
  std::string cmap;
  std::string ordering;
  int supplement = 0;
};

struct TextRun {
  double x = 72;
  double y = 720;
  double size = 12;
  std::string codes;     // the string's bytes as the font reads them
  std::size_t font = 0;  // index into Document::fonts
};

struct Image {
  int width = 1;
  int height = 1;
  int components = 1;                     // 1: DeviceGray, 3: DeviceRGB; 8 bits each
  std::string samples;                    // width * height * components bytes, rows top down
  double x = 0, y = 0, w = 612, h = 792;  // placement on the page, in points
};

// A link annotation over a rectangle of the page (in points, origin at the
// bottom left). Exactly one target: a URI action, a named destination, or an
// explicit destination (the top of a page, counted from 0).
struct Link {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string uri;         // /A << /S /URI /URI (uri) >>
  std::string named_dest;  // /Dest (name), looked up in the catalog's name tree
  int dest_page = -1;      // /Dest [page /XYZ null top null]
};

struct Page {
  double width = 612;
  double height = 792;
  std::vector<TextRun> text;
  std::vector<Image> images;
  int rotate = 0;  // the page's /Rotate, a multiple of 90; 0 leaves it out
  std::vector<Link> links;
};

// An entry of the catalog's /Dests name tree: the top of a page (from 0).
struct NamedDest {
  std::string name;
  int page = 0;
};

struct Document {
  std::vector<Font> fonts{Font{}};
  std::vector<Page> pages;
  std::string title;  // the Info dictionary's Title when not empty
  std::vector<NamedDest> named_dests;
};

// The file's bytes.
std::string build(const Document& doc);
void write(const std::filesystem::path& path, const Document& doc);

// One page per text, one text run per line ("\n" separates lines), Helvetica 12.
Document text_document(const std::vector<std::string>& pages);
// `pages` pages that each hold one grey-scale picture and no text at all.
Document image_only_document(int pages, int image_width = 64, int image_height = 64);

// UTF-8 text as UTF-16 big-endian code units, the codes of the UCS2/UTF16 CMaps.
std::string utf16be(std::string_view utf8);
// UTF-8 text as the codes of WinAnsiEncoding, the encoding of the standard
// fonts here: ASCII and Latin-1 letters only (é is 0xE9); anything else throws.
std::string winansi(std::string_view utf8);

}  // namespace zorvane::test_support::pdf
