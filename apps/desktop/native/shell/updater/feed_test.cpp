/*
 * Checks the feed code against the default Target (linux, x86_64, tarball): placeholder filling in
 * plain and escaped forms, the choice of platform entry, and read_release's error messages
 * compared word for word.
 */
#include "native/shell/updater/feed.hpp"

#include <gtest/gtest.h>

#include "base/version.hpp"

namespace zorvane::shell::updater {
namespace {

TEST(Feed, EndpointPlaceholdersPlainAndPercentEncoded) {
  const Target target;
  EXPECT_EQ(
      endpoint_url("https://h/u/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}", target),
      "https://h/u/linux/x86_64/" + std::string(base::kVersion) + "?b=tarball");
  // Upper- and lower-case hex escapes are both replaced.
  EXPECT_EQ(endpoint_url("https://h/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d", target),
            "https://h/linux/x86_64");
  EXPECT_EQ(endpoint_url("https://h/updates/latest.json", target), "https://h/updates/latest.json");
  // An unknown name and an unclosed placeholder are left exactly as written.
  EXPECT_EQ(endpoint_url("https://h/{{unknown}}/{{target", target),
            "https://h/{{unknown}}/{{target");
}

TEST(Feed, ChoosesThisBuildsEntry) {
  const Target target;
  struct Case {
    const char* body;
    const char* url;  // nullptr: refused with `error`
    const char* error;
  };
  // In the first case the shorter key comes first, showing that the key with the bundle type wins
  // regardless of order in the object. In the third case `name` stands in for a missing `version`.
  // The platform-not-found and top-level url/signature messages carry no "failed to deserialize"
  // prefix, while a missing url or signature inside a platform entry does.
  const Case cases[] = {
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u2","signature":"s"},
          "linux-x86_64-tarball":{"url":"u1","signature":"s"}}})",
       "u1", nullptr},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u2","signature":"s"}}})", "u2",
       nullptr},
      {R"({"name":"1.0.0","url":"top","signature":"s"})", "top", nullptr},
      {R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"m","signature":"s"}}})", nullptr,
       "None of the fallback platforms `[\"linux-x86_64-tarball\", \"linux-x86_64\"]` were found "
       "in the response `platforms` object"},
      {R"({"version":"1.0.0","signature":"s"})", nullptr,
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"u"})", nullptr,
       "the `signature` field was not set on the updater response"},
      {R"({"url":"u","signature":"s"})", nullptr,
       "failed to deserialize update response: missing field `version`"},
      {R"({"version":1,"url":"u","signature":"s"})", nullptr,
       "failed to deserialize update response: invalid type: integer, expected a string for "
       "`version`"},
      {R"([1])", nullptr,
       "failed to deserialize update response: invalid type: array, expected a map"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})", nullptr,
       "failed to deserialize update response: missing field `signature`"},
  };
  // A non-null `url` means the body must be accepted with that url; a null one means it must be
  // refused with exactly `error`.
  for (const auto& c : cases) {
    auto r = read_release(c.body, target);
    if (c.url) {
      ASSERT_TRUE(r) << c.body << ": " << r.error();
      EXPECT_EQ(r->url, c.url) << c.body;
      EXPECT_EQ(r->version, "1.0.0");
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // Only the prefix is compared, since the rest is the JSON parser's own message.
  auto bad = read_release("{not json", target);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("failed to deserialize update response: ")) << bad.error();
}

// raw.dump() must give back the keys in their received order, including the unknown "extra"; a
// null `notes` and a missing `pub_date` both read as empty optionals.
TEST(Feed, KeepsNotesDateAndTheWholeDescription) {
  auto r = read_release(
      R"({"version":"0.9.10","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z","url":"u","signature":"s","extra":[1]})",
      Target{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->notes, "Fixes");
  EXPECT_EQ(r->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(
      r->raw.dump(),
      R"({"version":"0.9.10","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z","url":"u","signature":"s","extra":[1]})");
  auto bare =
      read_release(R"({"version":"0.9.10","notes":null,"url":"u","signature":"s"})", Target{});
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

}  // namespace
}  // namespace zorvane::shell::updater
