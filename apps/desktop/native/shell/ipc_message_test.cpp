/*
 * Tests parse_page_call and the outgoing message writers against exact texts. The first test
 * checks a full call and a bare one. The second walks a table of malformed envelopes: each must be
 * refused, carry the expected id or none, and have a refusal that starts with the given prefix.
 * The third pins the exact JSON text of every message writer, including U+FFFD replacement for bad
 * UTF-8.
 */
#include "native/shell/ipc_message.hpp"

#include <gtest/gtest.h>

namespace zorvane::shell {
namespace {

TEST(PageCallParse, AWellFormedCall) {
  auto call = parse_page_call(
      R"({"id":7,"cmd":"translate_text","args":{"req":{"a":1}},"channels":{"onEvent":3}})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->cmd, "translate_text");
  EXPECT_EQ(call->args.dump(), R"({"req":{"a":1}})");
  ASSERT_EQ(call->channels.size(), 1u);
  EXPECT_EQ(call->channels.at("onEvent"), 3u);

  auto bare = parse_page_call(R"({"id":1,"cmd":"get_settings"})");
  ASSERT_TRUE(bare.ok());
  // A missing args comes back as an empty object, not null.
  EXPECT_TRUE(bare->args.is_object() && bare->args.empty());
  EXPECT_TRUE(bare->channels.empty());
}

TEST(PageCallParse, WrongShapesAreRefusedWithTheCallIdWhenThereIsOne) {
  // Some cases need explanation. A duplicated "id" still yields id 6 through the lenient reparse.
  // Trailing text fails the lenient parse as well, so no id is recovered. An id of 2^53 is one
  // past the largest accepted value.
  const struct {
    std::string text;
    std::optional<std::uint64_t> id;
    std::string refusal_prefix;
  } cases[] = {
      {"", std::nullopt, "invalid IPC message: "},
      {"not json", std::nullopt, "invalid IPC message: "},
      {"[1,2]", std::nullopt, "invalid IPC message: expected an object"},
      {R"({"cmd":"x"})", std::nullopt, "invalid IPC message: `id` must be a call number"},
      {R"({"id":-1,"cmd":"x"})", std::nullopt, "invalid IPC message: `id`"},
      {R"({"id":1.5,"cmd":"x"})", std::nullopt, "invalid IPC message: `id`"},
      {R"({"id":9007199254740992,"cmd":"x"})", std::nullopt, "invalid IPC message: `id`"},
      {R"({"id":"1","cmd":"x"})", std::nullopt, "invalid IPC message: `id`"},
      {R"({"id":2})", 2, "invalid IPC message: `cmd` must be a command name"},
      {R"({"id":2,"cmd":""})", 2, "invalid IPC message: `cmd`"},
      {R"({"id":2,"cmd":["x"]})", 2, "invalid IPC message: `cmd`"},
      {R"({"id":3,"cmd":"x","args":[]})", 3,
       "invalid args for command `x`: expected an object of arguments"},
      {R"({"id":3,"cmd":"x","args":"a"})", 3, "invalid args for command `x`: expected an object"},
      {R"({"id":4,"cmd":"x","channels":[]})", 4, "invalid IPC message: `channels`"},
      {R"({"id":4,"cmd":"x","channels":{"onEvent":-2}})", 4,
       "invalid IPC message: channel `onEvent` must be a number"},
      {R"({"id":5,"cmd":"x","args":{"a":1,"a":2}})", 5,
       "invalid args for command `x`: duplicate key `a`"},
      {R"({"id":6,"id":6,"cmd":"x"})", 6, "invalid IPC message: duplicate key `id`"},
      {R"({"id":7,"cmd":"x"} trailing)", std::nullopt, "invalid IPC message: "},
  };
  for (const auto& c : cases) {
    auto r = parse_page_call(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().id, c.id) << c.text;
    // rfind with position 0 returning 0 is a starts-with check.
    EXPECT_EQ(r.error().refusal.rfind(c.refusal_prefix, 0), 0u)
        << c.text << " → " << r.error().refusal;
  }
}

TEST(PageMessages, TheShellsMessagesAsTheirJsonText) {
  EXPECT_EQ(reply_value_message(1, base::OrderedJson{{"b", 1}, {"a", 2}}),
            R"({"type":"reply","id":1,"ok":true,"value":{"b":1,"a":2}})");
  EXPECT_EQ(reply_value_message(2, nullptr), R"({"type":"reply","id":2,"ok":true,"value":null})");
  // 2^53−1 is the largest id written back, and the \xff byte becomes EF BF BD.
  EXPECT_EQ(
      reply_value_message(9007199254740991, "bad \xff"),
      "{\"type\":\"reply\",\"id\":9007199254740991,\"ok\":true,\"value\":\"bad \xEF\xBF\xBD\"}");
  // A value written as text beforehand travels as the same message.
  const base::OrderedJson value{{"b", {1, nullptr}}, {"a", "\u00e9"}};
  // Pre-dumped text must produce the same bytes as dumping in place. OrderedJson keeps the "b"
  // before "a" key order.
  EXPECT_EQ(reply_text_message(7, value.dump()), reply_value_message(7, value));
  EXPECT_EQ(reply_bytes_message(3, "/__ipc/bytes/t"),
            R"({"type":"reply","id":3,"ok":true,"bytes":"/__ipc/bytes/t"})");
  EXPECT_EQ(reply_error_message(4, "Command x not found"),
            R"({"type":"reply","id":4,"ok":false,"error":"Command x not found"})");
  EXPECT_EQ(channel_message(5, 0, {{"type", "delta"}}),
            R"({"type":"channel","id":5,"index":0,"message":{"type":"delta"}})");
  EXPECT_EQ(event_message("files-opened", nullptr),
            R"({"type":"event","event":"files-opened","payload":null})");
  // Text that is not UTF-8 cannot take the message down with it; a script in the text stays text.
  EXPECT_EQ(event_message("e", "a\xff</script>\u2028"),
            "{\"type\":\"event\",\"event\":\"e\",\"payload\":\"a\xEF\xBF\xBD</script>\u2028\"}");
}

}  // namespace
}  // namespace zorvane::shell
