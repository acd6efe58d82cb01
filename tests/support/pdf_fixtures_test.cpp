/*
 * Checks the PDF fixture builder. Each test builds a Document and renders it with build, then
 * checks the bytes in one of two ways: through expect_well_formed, which follows startxref to the
 * cross-reference table and checks every stream length, or by searching for the exact operator and
 * dictionary text a feature should produce. The remaining tests give build, utf16be or winansi
 * input they must refuse, and expect std::invalid_argument.
 */
#include "tests/support/pdf_fixtures.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace zorvane::test_support::pdf {
namespace {

// Checks the parts a reader relies on to find the objects: startxref names the
// table, every table entry points at its "N 0 obj", every stream's /Length is
// the byte count between "stream\n" and "\nendstream".
void expect_well_formed(const std::string& bytes) {
  ASSERT_TRUE(bytes.starts_with("%PDF-1."));
  ASSERT_TRUE(bytes.ends_with("%%EOF\n"));
  const auto sx = bytes.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  // Skips the 10 bytes of "startxref\n"; stoul stops at the newline after the offset.
  const std::size_t xref = std::stoul(bytes.substr(sx + 10));
  ASSERT_EQ(bytes.compare(xref, 5, "xref\n"), 0);

  // pos lands just past the subsection line, such as "0 7\n", where the 20-byte entries begin.
  std::size_t pos = bytes.find('\n', xref + 5) + 1;
  // xref + 7 skips "xref\n0 ", so this reads the entry count and assumes the single subsection
  // starts at object 0.
  const std::size_t count = std::stoul(bytes.substr(xref + 7));
  // Entry 0 must be the free-list head with generation 65535.
  ASSERT_EQ(bytes.compare(pos, 20, "0000000000 65535 f \n"), 0);
  pos += 20;
  for (std::size_t n = 1; n < count; ++n, pos += 20) {
    const std::string entry = bytes.substr(pos, 20);
    // Every in-use entry is a 10-digit offset followed by this 10-byte tail; n is streamed so a
    // failure names the entry.
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << n;
    const std::size_t offset = std::stoul(entry.substr(0, 10));
    const std::string header = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(bytes.compare(offset, header.size(), header), 0) << "object " << n;
  }
  EXPECT_EQ(bytes.compare(pos, 8, "trailer\n"), 0);
  // The trailer's /Size must equal the table's count, object 0 included.
  EXPECT_NE(bytes.find("/Size " + std::to_string(count) + " "), std::string::npos);

  static const std::regex kLength(R"(/Length (\d+) >>\nstream\n)");
  int streams = 0;
  for (std::sregex_iterator it(bytes.begin(), bytes.end(), kLength), end; it != end; ++it) {
    // Stream data begins right after the match, so data + length should land on the newline before
    // endstream.
    const std::size_t data = static_cast<std::size_t>(it->position(0) + it->length(0));
    const std::size_t length = std::stoul((*it)[1]);
    EXPECT_EQ(bytes.compare(data + length, 11, "\nendstream\n"), 0) << "stream " << streams;
    ++streams;
  }
  // Every fixture holds at least one stream, so a regex that matches nothing fails here instead of
  // passing unnoticed.
  EXPECT_GT(streams, 0);
}

TEST(PdfFixtures, TextDocumentIsWellFormedAndCarriesItsText) {
  const std::string bytes = build(text_document({"Hello (world)\nsecond line", "Page two"}));
  expect_well_formed(bytes);
  EXPECT_NE(bytes.find("/Count 2"), std::string::npos);
  EXPECT_NE(bytes.find("/BaseFont /Helvetica"), std::string::npos);
  // "Hello (world)" as a hex string: parentheses need no escaping.
  EXPECT_NE(bytes.find("<48656C6C6F2028776F726C6429> Tj"), std::string::npos);
  EXPECT_NE(bytes.find("<506167652074776F> Tj"), std::string::npos);
}

TEST(PdfFixtures, ImageOnlyDocumentHasNoTextOperators) {
  const std::string bytes = build(image_only_document(3, 8, 4));
  expect_well_formed(bytes);
  EXPECT_NE(bytes.find("/Count 3"), std::string::npos);
  EXPECT_NE(bytes.find("/Subtype /Image /Width 8 /Height 4"), std::string::npos);
  // Neither a BT operator nor any Tj may appear anywhere, so the pages carry images only.
  EXPECT_EQ(bytes.find("BT "), std::string::npos);
  EXPECT_EQ(bytes.find(" Tj"), std::string::npos);
}

TEST(PdfFixtures, CidFontTextAndTitle) {
  Document doc;
  doc.title = "Café";
  // Font index 0 keeps the default font; index 1 is a CID font, which the text run below selects
  // as /F1.
  doc.fonts = {Font{}, Font{"STSong-Light", "UniGB-UCS2-H", "GB1", 2}};
  Page page;
  page.text.push_back(TextRun{72, 700, 14, utf16be("中文"), 1});
  doc.pages.push_back(page);
  const std::string bytes = build(doc);
  expect_well_formed(bytes);
  EXPECT_NE(bytes.find("/Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H"),
            std::string::npos);
  EXPECT_NE(bytes.find("/Ordering (GB1) /Supplement 2"), std::string::npos);
  // Numbers are written with three decimals, and the UTF-16BE text goes out as a hex string.
  EXPECT_NE(bytes.find("BT /F1 14.000 Tf 72.000 700.000 Td <4E2D6587> Tj ET"), std::string::npos);
  // The title holds a non-ASCII letter, so it is written as UTF-16BE behind the FEFF byte order
  // mark.
  EXPECT_NE(bytes.find("/Title <FEFF00430061006600E9> >>"), std::string::npos);
}

TEST(PdfFixtures, Utf16beUsesSurrogatePairsBeyondTheBasicPlane) {
  // U+1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D, and its low ten bits,
  // 0x200, give 0xDE00. A lone 0xFF byte is not valid UTF-8.
  EXPECT_EQ(utf16be("A\xF0\x9F\x98\x80"), std::string("\x00\x41\xD8\x3D\xDE\x00", 6));
  EXPECT_THROW(utf16be("\xFF"), std::invalid_argument);
}

TEST(PdfFixtures, SamplesMustMatchTheImageSize) {
  Document doc = image_only_document(1, 4, 4);
  // Leaves one sample fewer than the 4 by 4 image needs.
  doc.pages[0].images[0].samples.pop_back();
  EXPECT_THROW(build(doc), std::invalid_argument);
}

TEST(PdfFixtures, LinksDestinationsAndRotation) {
  Document doc = text_document({"Contents", "Chapter one", "Chapter two"});
  doc.pages[0].links = {
      Link{72, 700, 300, 712, "https://example.org/a(b)", "", -1},
      Link{72, 680, 300, 692, "", "chapter-2", -1},
      Link{72, 660, 300, 672, "", "", 1},
  };
  doc.pages[2].rotate = 90;
  // Page indexes count from 0, so index 1 is the second page (object 5) and index 2 is object 6;
  // the keys are listed out of order on purpose.
  doc.named_dests = {{"chapter-2", 2}, {"chapter-1", 1}};
  const std::string bytes = build(doc);
  expect_well_formed(bytes);
  // Catalog 1, page tree 2, font 3, then the pages 4 to 6 before everything they refer to.
  EXPECT_NE(bytes.find("/Annots [ 8 0 R 9 0 R 10 0 R ]"), std::string::npos);
  EXPECT_NE(bytes.find("/A << /S /URI /URI (https://example.org/a\\(b\\)) >>"), std::string::npos);
  EXPECT_NE(bytes.find("/Dest (chapter-2)"), std::string::npos);
  // The third link targets page index 1, which is written as an explicit destination to object 5.
  EXPECT_NE(bytes.find("/Dest [5 0 R /XYZ null null null]"), std::string::npos);
  EXPECT_NE(bytes.find("/Rotate 90"), std::string::npos);
  // The name tree's keys in byte order.
  EXPECT_NE(bytes.find("/Names << /Dests << /Names [ (chapter-1) [5 0 R /XYZ null null null] "
                       "(chapter-2) [6 0 R /XYZ null null null] ] >> >>"),
            std::string::npos);
}

TEST(PdfFixtures, RefusesLinksAndRotationsThatCannotBeWritten) {
  Document doc = text_document({"one"});
  // A link to page 5 of a one-page document.
  doc.pages[0].links = {Link{0, 0, 10, 10, "", "", 5}};
  EXPECT_THROW(build(doc), std::invalid_argument);
  doc.pages[0].links.clear();
  // 45 is not a multiple of 90.
  doc.pages[0].rotate = 45;
  EXPECT_THROW(build(doc), std::invalid_argument);
  doc.pages[0].rotate = 0;
  // A named destination on page index 3 of a one-page document.
  doc.named_dests = {{"nowhere", 3}};
  EXPECT_THROW(build(doc), std::invalid_argument);
}

TEST(PdfFixtures, WinAnsiCodesOfLatinText) {
  EXPECT_EQ(winansi("Caf\xC3\xA9 na\xC3\xAFve"), "Caf\xE9 na\xEFve");
  EXPECT_THROW(winansi("\xE2\x82\xAC"), std::invalid_argument);  // the euro sign: not Latin-1
  // U+0080 fits in one byte, yet winansi still refuses it.
  EXPECT_THROW(winansi("\xC2\x80"), std::invalid_argument);
}

}  // namespace
}  // namespace zorvane::test_support::pdf
