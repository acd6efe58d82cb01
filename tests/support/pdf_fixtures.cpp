#include "tests/support/pdf_fixtures.hpp"

#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "base/text.hpp"

namespace zorvane::testing::pdf {
namespace {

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
  int reserve() {
    bodies_.emplace_back();
    return static_cast<int>(bodies_.size());
  }
  void set(int id, std::string body) {
    bodies_.at(static_cast<std::size_t>(id - 1)) = std::move(body);
  }
  static std::string stream(std::string_view dict_entries, std::string_view data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict_entries, data.size(),
                       data);
  }

  std::string finish(int root, int info) const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
      offsets.push_back(out.size());
      out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies_[i]);
    }
    const std::size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", bodies_.size() + 1);
    for (auto offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
    out += fmt::format("trailer\n<< /Size {} /Root {} 0 R", bodies_.size() + 1, root);
    if (info > 0) out += fmt::format(" /Info {} 0 R", info);
    out += fmt::format(" >>\nstartxref\n{}\n%%EOF\n", xref);
    return out;
  }

 private:
  std::vector<std::string> bodies_;
};

std::string number(double v) { return fmt::format("{:.3f}", v); }

int write_font(Writer& w, const Font& font) {
  const int id = w.reserve();
  if (font.cmap.empty()) {
    w.set(id,
          fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding >>",
                      font.base_font));
    return id;
  }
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
  w.set(descriptor, fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 6 /FontBBox "
                                "[0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 "
                                "/CapHeight 700 /StemV 80 >>",
                                font.base_font));
  return id;
}

}  // namespace

std::string build(const Document& doc) {
  Writer w;
  const int catalog = w.reserve();
  const int pages = w.reserve();
  std::vector<int> fonts;
  for (const auto& font : doc.fonts) fonts.push_back(write_font(w, font));
  std::string font_resources;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    font_resources += fmt::format(" /F{} {} 0 R", i, fonts[i]);
  }

  std::vector<int> kids;
  for (const auto& page : doc.pages) {
    const int page_id = w.reserve();
    const int content_id = w.reserve();
    kids.push_back(page_id);

    std::string content;
    std::string images;
    for (std::size_t i = 0; i < page.images.size(); ++i) {
      const Image& img = page.images[i];
      if (img.samples.size() != static_cast<std::size_t>(img.width) *
                                    static_cast<std::size_t>(img.height) *
                                    static_cast<std::size_t>(img.components)) {
        throw std::invalid_argument("image samples do not match its size");
      }
      const int image_id = w.reserve();
      w.set(image_id, Writer::stream(fmt::format("/Type /XObject /Subtype /Image /Width {} "
                                                 "/Height {} /ColorSpace /{} /BitsPerComponent 8",
                                                 img.width, img.height,
                                                 img.components == 3 ? "DeviceRGB" : "DeviceGray"),
                                     img.samples));
      images += fmt::format(" /Im{} {} 0 R", i, image_id);
      content += fmt::format("q {} 0 0 {} {} {} cm /Im{} Do Q\n", number(img.w), number(img.h),
                             number(img.x), number(img.y), i);
    }
    for (const auto& run : page.text) {
      if (run.font >= fonts.size()) throw std::invalid_argument("text run names no font");
      content += fmt::format("BT /F{} {} Tf {} {} Td <{}> Tj ET\n", run.font, number(run.size),
                             number(run.x), number(run.y), hex(run.codes));
    }
    w.set(content_id, Writer::stream("", content));

    std::string resources = fmt::format("<< /Font <<{} >>", font_resources);
    if (!images.empty()) resources += fmt::format(" /XObject <<{} >>", images);
    resources += " >>";
    w.set(page_id,
          fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {} {}] /Resources {} "
                      "/Contents {} 0 R >>",
                      pages, number(page.width), number(page.height), resources, content_id));
  }

  std::string kid_refs;
  for (int k : kids) kid_refs += fmt::format(" {} 0 R", k);
  w.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages));
  w.set(pages, fmt::format("<< /Type /Pages /Kids [{} ] /Count {} >>", kid_refs, kids.size()));

  int info = 0;
  if (!doc.title.empty()) {
    info = w.reserve();
    w.set(info, fmt::format("<< /Title <FEFF{}> >>", hex(utf16be(doc.title))));
  }
  return w.finish(catalog, info);
}

void write(const std::filesystem::path& path, const Document& doc) {
  const std::string bytes = build(doc);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

Document text_document(const std::vector<std::string>& pages) {
  Document doc;
  for (const auto& text : pages) {
    Page page;
    double y = 720;
    std::size_t start = 0;
    while (start <= text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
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
        img.samples[static_cast<std::size_t>(y * image_width + x)] =
            static_cast<char>((x + y + p * 37) & 0xFF);
      }
    }
    img.x = 72;
    img.y = 72;
    img.w = 468;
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
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

}  // namespace zorvane::testing::pdf
