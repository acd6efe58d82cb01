/*
 * Writes small PDF files as strings. Objects are reserved by number, filled in any order, and
 * finally laid out with a cross-reference table of their byte offsets. build reserves the catalog
 * and page tree first, then the fonts and page objects, then each page's content, images and
 * links, so references exist before their bodies. Helpers build documents from text lines or
 * gradient images and turn UTF-8 into the byte codes the fonts read.
 */
#include "tests/support/pdf_fixtures.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "base/text.hpp"

namespace zorvane::test_support::pdf {
namespace {

// Upper-case, two digits per byte: the bytes 0x41 0x0F give "410F".
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Objects are numbered from 1 in the order they are reserved; each body is
// written once, and the writer records where it starts.
class Writer {
 public:
  // Ids start at 1, matching object numbers; a body never set is written empty.
  int reserve() {
    bodies_.emplace_back();
    return static_cast<int>(bodies_.size());
  }
  void set(int id, std::string body) {
    // at() throws std::out_of_range for an id never reserved.
    bodies_.at(static_cast<std::size_t>(id - 1)) = std::move(body);
  }
  static std::string stream(std::string_view dict_entries, std::string_view data) {
    // /Length counts only the data, not the line feeds around it.
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict_entries, data.size(),
                       data);
  }

  std::string finish(int root, int info) const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
      // The offset is taken before the "N 0 obj" header, which is where the xref entry must point.
      offsets.push_back(out.size());
      out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies_[i]);
    }
    const std::size_t xref = out.size();
    // Entry 0 heads the free list and is counted in the size, so 3 objects give "0 4".
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", bodies_.size() + 1);
    // Every entry is 20 bytes: a ten-digit offset, generation, "n", space and line feed; offset 15
    // gives "0000000015 00000 n \n".
    for (auto offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
    out += fmt::format("trailer\n<< /Size {} /Root {} 0 R", bodies_.size() + 1, root);
    // An info of 0 means the trailer names no Info dictionary.
    if (info > 0) out += fmt::format(" /Info {} 0 R", info);
    out += fmt::format(" >>\nstartxref\n{}\n%%EOF\n", xref);
    return out;
  }

 private:
  std::vector<std::string> bodies_;
};

// Three decimals: 72 gives "72.000", 0.5 gives "0.500".
std::string number(double v) { return fmt::format("{:.3f}", v); }

// A literal string with the characters that end or escape it escaped.
std::string literal(std::string_view text) {
  std::string out = "(";
  for (char c : text) {
    // "a(b)" becomes "(a\(b\))".
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back(')');
  return out;
}

// A URI wins over a named destination, which wins over a page; a page outside page_ids throws.
std::string link_annotation(const Link& link, const std::vector<int>& page_ids) {
  std::string target;
  if (!link.uri.empty()) {
    target = fmt::format("/A << /S /URI /URI {} >>", literal(link.uri));
  } else if (!link.named_dest.empty()) {
    target = fmt::format("/Dest {}", literal(link.named_dest));
  } else if (link.dest_page >= 0 && static_cast<std::size_t>(link.dest_page) < page_ids.size()) {
    target = fmt::format("/Dest [{} 0 R /XYZ null null null]",
                         page_ids[static_cast<std::size_t>(link.dest_page)]);
  } else {
    throw std::invalid_argument("a link needs a uri, a named destination or a page");
  }
  return fmt::format("<< /Type /Annot /Subtype /Link /Rect [{} {} {} {}] /Border [0 0 0] {} >>",
                     number(link.x0), number(link.y0), number(link.x1), number(link.y1), target);
}

int write_font(Writer& w, const Font& font) {
  // The id returned is the top font dictionary, the one the page resources name.
  const int id = w.reserve();
  if (font.cmap.empty()) {
    w.set(id,
          fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding >>",
                      font.base_font));
    return id;
  }
  // All three ids are reserved before any body is written, so the objects can name one another.
  const int descendant = w.reserve();
  const int descriptor = w.reserve();
  w.set(id, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /{} "
                        "/DescendantFonts [{} 0 R] >>",
                        font.base_font, font.cmap, descendant));
  w.set(descendant,
        fmt::format("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /{} /CIDSystemInfo << "
                    "/Registry (Adobe) /Ordering ({}) /Supplement {} >> /FontDescriptor {} 0 R "
                    "/DW 1000 >>",
                    font.base_font, font.ordering, font.supplement, descriptor));
  // Fixed metrics; no font program is referred to.
  w.set(descriptor, fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 6 /FontBBox "
                                "[0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 "
                                "/CapHeight 700 /StemV 80 >>",
                                font.base_font));
  return id;
}

}  // namespace

std::string build(const Document& doc) {
  Writer w;
  // The catalog is always object 1 and the page tree object 2.
  const int catalog = w.reserve();
  const int pages = w.reserve();
  std::vector<int> fonts;
  for (const auto& font : doc.fonts) fonts.push_back(write_font(w, font));
  std::string font_resources;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    // Resource names follow the index in doc.fonts (/F0, /F1, …), the index a TextRun's `font`
    // selects.
    font_resources += fmt::format(" /F{} {} 0 R", i, fonts[i]);
  }

  // Page objects first, so that links and destinations can name any page.
  std::vector<int> kids;
  // All page ids come before any page body, so a link on page 0 can point at page 3.
  for (std::size_t i = 0; i < doc.pages.size(); ++i) kids.push_back(w.reserve());
  for (std::size_t index = 0; index < doc.pages.size(); ++index) {
    const Page& page = doc.pages[index];
    const int page_id = kids[index];
    const int content_id = w.reserve();

    std::string content;
    std::string images;
    for (std::size_t i = 0; i < page.images.size(); ++i) {
      const Image& img = page.images[i];
      // A 64 × 64 grey image needs 4096 bytes, an RGB one 12288.
      if (img.samples.size() != static_cast<std::size_t>(img.width) *
                                    static_cast<std::size_t>(img.height) *
                                    static_cast<std::size_t>(img.components)) {
        throw std::invalid_argument("image samples do not match its size");
      }
      const int image_id = w.reserve();
      // Any component count other than 3 is written as DeviceGray.
      w.set(image_id, Writer::stream(fmt::format("/Type /XObject /Subtype /Image /Width {} "
                                                 "/Height {} /ColorSpace /{} /BitsPerComponent 8",
                                                 img.width, img.height,
                                                 img.components == 3 ? "DeviceRGB" : "DeviceGray"),
                                     img.samples));
      images += fmt::format(" /Im{} {} 0 R", i, image_id);
      // The cm matrix stretches the image's unit square to w × h at (x, y); q and Q keep that
      // scaling from the rest of the page.
      content += fmt::format("q {} 0 0 {} {} {} cm /Im{} Do Q\n", number(img.w), number(img.h),
                             number(img.x), number(img.y), i);
    }
    for (const auto& run : page.text) {
      // `font` is unsigned, so only the upper bound needs checking.
      if (run.font >= fonts.size()) throw std::invalid_argument("text run names no font");
      // The codes go out as a hex string, so any byte works without escaping.
      content += fmt::format("BT /F{} {} Tf {} {} Td <{}> Tj ET\n", run.font, number(run.size),
                             number(run.x), number(run.y), hex(run.codes));
    }
    w.set(content_id, Writer::stream("", content));

    std::string resources = fmt::format("<< /Font <<{} >>", font_resources);
    if (!images.empty()) resources += fmt::format(" /XObject <<{} >>", images);
    resources += " >>";
    std::string extra;
    // 0, 360 and -360 leave /Rotate out; 270 and -90 are written as given; 450 throws.
    if (page.rotate % 360 != 0) {
      if (page.rotate % 90 != 0) throw std::invalid_argument("rotation is not a quarter turn");
      extra += fmt::format(" /Rotate {}", page.rotate);
    }
    if (!page.links.empty()) {
      std::string annots;
      for (const auto& link : page.links) {
        const int annot = w.reserve();
        // `kids` lets the link's explicit destination resolve to any page's object.
        w.set(annot, link_annotation(link, kids));
        annots += fmt::format(" {} 0 R", annot);
      }
      extra += fmt::format(" /Annots [{} ]", annots);
    }
    w.set(page_id, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {} {}] /Resources {} "
                               "/Contents {} 0 R{} >>",
                               pages, number(page.width), number(page.height), resources,
                               content_id, extra));
  }

  std::string kid_refs;
  for (int k : kids) kid_refs += fmt::format(" {} 0 R", k);
  std::string names;
  if (!doc.named_dests.empty()) {
    // A name tree's leaf lists its keys in byte order.
    auto dests = doc.named_dests;
    std::sort(dests.begin(), dests.end(),
              [](const NamedDest& a, const NamedDest& b) { return a.name < b.name; });
    std::string entries;
    for (const auto& dest : dests) {
      // Checked after sorting, so the error comes from the lowest bad name in byte order.
      if (dest.page < 0 || static_cast<std::size_t>(dest.page) >= kids.size()) {
        throw std::invalid_argument("a named destination names no page");
      }
      entries += fmt::format(" {} [{} 0 R /XYZ null null null]", literal(dest.name),
                             kids[static_cast<std::size_t>(dest.page)]);
    }
    // A single leaf holds every key, with no intermediate nodes.
    names = fmt::format(" /Names << /Dests << /Names [{} ] >> >>", entries);
  }
  w.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R{} >>", pages, names));
  w.set(pages, fmt::format("<< /Type /Pages /Kids [{} ] /Count {} >>", kid_refs, kids.size()));

  int info = 0;
  if (!doc.title.empty()) {
    info = w.reserve();
    // The title is written as the FEFF byte-order mark followed by UTF-16BE hex; text that is not
    // UTF-8 throws in utf16be.
    w.set(info, fmt::format("<< /Title <FEFF{}> >>", hex(utf16be(doc.title))));
  }
  return w.finish(catalog, info);
}

void write(const std::filesystem::path& path, const Document& doc) {
  const std::string bytes = build(doc);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that failed to open also surfaces here, since writes to a failed stream fail.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

Document text_document(const std::vector<std::string>& pages) {
  Document doc;
  for (const auto& text : pages) {
    Page page;
    double y = 720;
    std::size_t start = 0;
    // Using <= yields a run even after a final line feed: "a\nb" gives runs at y 720 and 704,
    // "a\n" gives "a" and an empty run, "" gives one empty run.
    while (start <= text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      // The line's bytes become the codes unchanged and use font 0; UTF-8 beyond ASCII is not
      // converted through winansi.
      page.text.push_back(TextRun{72, y, 12, text.substr(start, end - start), 0});
      y -= 16;
      start = end + 1;
    }
    doc.pages.push_back(std::move(page));
  }
  return doc;
}

Document image_only_document(int pages, int image_width, int image_height) {
  Document doc;
  for (int p = 0; p < pages; ++p) {
    Image img;
    img.width = image_width;
    img.height = image_height;
    img.samples.resize(static_cast<std::size_t>(image_width) *
                       static_cast<std::size_t>(image_height));
    // A diagonal gradient, different on each page.
    for (int y = 0; y < image_height; ++y) {
      for (int x = 0; x < image_width; ++x) {
        // Each sample is (x + y + 37p) mod 256; on page 1 at x = 2, y = 3 it is 42.
        img.samples[static_cast<std::size_t>(y * image_width + x)] =
            static_cast<char>((x + y + p * 37) & 0xFF);
      }
    }
    img.x = 72;
    img.y = 72;
    img.w = 468;
    // With the default 612 × 792 page this leaves 72-point margins: 72 + 468 = 540, 72 + 648 =
    // 720.
    img.h = 648;
    Page page;
    page.images.push_back(std::move(img));
    doc.pages.push_back(std::move(page));
  }
  return doc;
}

std::string utf16be(std::string_view utf8) {
  if (!base::text::is_valid_utf8(utf8)) throw std::invalid_argument("not UTF-8");
  std::string out;
  const auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::uint32_t cp = base::text::decode_utf8(utf8, pos);
    // A surrogate pair: U+1F600 leaves 0xF600 after subtracting 0x10000, giving D83D (0xD800 +
    // 0x3D) and DE00 (0xDC00 + 0x200).
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      // Code points below 0x10000 are written as one unit.
      unit(cp);
    }
  }
  return out;
}

std::string winansi(std::string_view utf8) {
  if (!base::text::is_valid_utf8(utf8)) throw std::invalid_argument("not UTF-8");
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::uint32_t cp = base::text::decode_utf8(utf8, pos);
    // WinAnsi matches Latin-1 here except for 0x80-0x9F, which hold other characters.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
    } else {
      throw std::invalid_argument("not a WinAnsi character");
    }
  }
  return out;
}

}  // namespace zorvane::test_support::pdf
