// Books through zorvane-cmd, one process per command, as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto.hpp"
#include "base/json_strict.hpp"
#include "native/documents/test_files.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/zorvane_cmd.hpp"

namespace zorvane::documents {
namespace {

namespace pdf = zorvane::test_support::pdf;

class DocumentsCli : public ::testing::Test {
 protected:
  // Each call starts a separate zorvane-cmd process, so nothing survives between commands except
  // what is on disk.
  zorvane::test_support::ProcessResult run(const std::string& command, const std::string& args) {
    return cmd_.run(command, args);
  }
  // The one result line.
  base::Json result(const zorvane::test_support::ProcessResult& r) {
    // Also checks the exit code, so every result call asserts the command succeeded.
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Strict parsing of stdout as a single JSON value: any stray output on stdout fails here.
    auto parsed = base::parse_json_strict(r.out);
    EXPECT_TRUE(parsed.ok()) << r.out;
    // Gives the "ok" member. On a parse failure it returns an empty Json, so the caller's later
    // expectations fail instead of the test crashing.
    return parsed.ok() ? (*parsed)["ok"] : base::Json();
  }
  // Debug logging for zorvane_lib makes stderr carry the "file hashed" and "document opened" lines
  // that the test searches for.
  test_support::ZorvaneCmdRunner cmd_{{{"ZORVANE_LOG", "zorvane_lib=debug"}}};
};

TEST_F(DocumentsCli, OpenListReopenAndReadABook) {
  const auto path = cmd_.dir() / "books" / "Text Book.pdf";
  std::filesystem::create_directories(path.parent_path());
  // Two text pages plus one image-only page, so the book mixes page kinds.
  pdf::Document doc = pdf::text_document({"First page\nof the book", "Second page"});
  doc.pages.push_back(pdf::image_only_document(1).pages[0]);
  pdf::write(path, doc);
  const std::string bytes = test_support::read_file(path);
  const std::string args = base::Json({{"path", path.string()}}).dump();

  auto first = run("open_document", args);
  const base::Json opened = result(first);
  const std::string id = opened["document"]["id"];
  EXPECT_EQ(opened["document"]["fileHash"], base::sha256_hex(bytes));
  // The first open must hash the file and log the document id it opened.
  EXPECT_NE(first.err.find("file hashed"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("document opened document=\"" + id + "\""), std::string::npos);

  const base::Json list = result(run("list_documents", "{}"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[0]["title"], "Text Book");
  EXPECT_EQ(list[0]["fileMissing"], false);

  // Opening the unchanged file again gives the same id and logs no hashing.
  auto second = run("open_document", args);
  EXPECT_EQ(result(second)["document"]["id"], id);
  EXPECT_EQ(second.err.find("file hashed"), std::string::npos) << second.err;

  // The bytes read back match the file on disk in both length and SHA-256.
  const base::Json read = result(run("read_document_bytes", base::Json({{"id", id}}).dump()));
  EXPECT_EQ(read["bytes"], bytes.size());
  EXPECT_EQ(read["sha256"], base::sha256_hex(bytes));
}

}  // namespace
}  // namespace zorvane::documents
