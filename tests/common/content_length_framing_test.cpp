// Content-Length framing shared by the debug adapter and the language server:
// whole messages out of bytes as they come, faults told apart, reading resumed
// after them, and the bytes written.
#include "common/content_length_framing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using kx::framing::Incoming;
using kx::framing::Json;
using kx::framing::MessageReader;

// The length is body.size(), which counts bytes, so an accented letter in UTF-8 adds two.
std::string Framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Every message or fault the reader gives now, as a short text.
std::vector<std::string> ReadAll(MessageReader& reader) {
  std::vector<std::string> out;
  // None means the bytes fed so far hold nothing more to report. A fault doesn't end the loop,
  // because messages behind it must still come out.
  for (Incoming in = reader.Next(); in.kind != Incoming::None; in = reader.Next()) {
    if (in.kind == Incoming::Message) out.push_back(in.message.dump());
    if (in.kind == Incoming::BadJson) out.push_back("bad json");
    if (in.kind == Incoming::BadHeader) out.push_back("bad header");
  }
  return out;
}

// Each case goes into a fresh reader as a single read. In "garbage before a header" the first line
// is "xyzContent-Length: 1", yet 8 is still delivered after the fault, so the reader has to find
// the header inside the bad block and not skip the whole block. The 9000 bytes without a blank
// line must end in a fault instead of waiting for ever.
TEST(ContentLengthFraming, ReadsMessagesAndSkipsFaults) {
  struct Case {
    const char* name;
    std::string bytes;
    // An empty list means the reader is still waiting: with a length of 10 and 4 body bytes there
    // is neither a message nor a fault yet.
    std::vector<std::string> expected;
  } cases[] = {
      {"two in one read", Framed("{\"a\":1}") + Framed("[2]"), {"{\"a\":1}", "[2]"}},
      {"other headers, any case",
       "content-length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}", {"{}"}},
      {"blanks around the length", "Content-Type: application/json\r\ncontent-LENGTH:  2\t\r\n\r\n{}", {"{}"}},
      {"length counts bytes, not characters", Framed("\"\xC3\xA9\"") + Framed("1"), {"\"\xC3\xA9\"", "1"}},
      {"no length, then a message", "X-Thing: 1\r\n\r\n" + Framed("3"), {"bad header", "3"}},
      {"garbage before a header", "xyz" + Framed("8"), {"bad header", "8"}},
      {"a lost body runs into the next header", "{\"a\":1}" + Framed("9") + Framed("10"),
       {"bad header", "9", "10"}},
      {"an empty header block", "\r\n\r\n" + Framed("11"), {"bad header", "11"}},
      {"empty length", "Content-Length: \r\n\r\n" + Framed("12"), {"bad header", "12"}},
      {"bad length", "Content-Length: 1x\r\n\r\n" + Framed("4"), {"bad header", "4"}},
      {"too large", "Content-Length: 999999999999\r\n\r\n" + Framed("5"), {"bad header", "5"}},
      {"body not JSON", Framed("{nope") + Framed("6"), {"bad json", "6"}},
      {"invalid UTF-8 is not JSON", Framed("\"\xFF\"") + Framed("7"), {"bad json", "7"}},
      {"incomplete body waits", "Content-Length: 10\r\n\r\n{\"a\"", {}},
      {"a header block that never ends", std::string(9000, 'x'), {"bad header"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageReader reader;
    reader.Feed(c.bytes);
    EXPECT_EQ(ReadAll(reader), c.expected);
  }
}

// However the bytes are cut into reads, the same messages and faults come out,
// and the reader is empty only between messages.
TEST(ContentLengthFraming, ReadsCutAnywhereGiveTheSameResult) {
  // Four parts give five results, because "junk" costs a bad header of its own before the broken
  // body behind it is reported as bad JSON.
  const std::string parts[] = {Framed("{\"id\":1,\"s\":\"h\xC3\xA9\xF0\x9F\x98\x80\"}"),
                               "junk" + Framed("{nope"), Framed("null"), Framed("[3]")};
  std::string stream;
  std::set<std::size_t> between = {0};  // where no message is half read
  // Appends the part and records the new total length, so the set ends up with 0 and the end
  // offset of each part. The offset just behind "junk" is not in it, as the reader still holds
  // those bytes there.
  for (const auto& part : parts) between.insert((stream += part).size());
  const std::vector<std::string> expected = {"{\"id\":1,\"s\":\"h\xC3\xA9\xF0\x9F\x98\x80\"}", "bad header",
                                             "bad json", "null", "[3]"};
  // Both ends are included, so the first and the last round also cover an empty read.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    MessageReader reader;
    reader.Feed(std::string_view(stream).substr(0, cut));
    // Draining before the second feed makes the reader stop in the middle of a message and keep
    // its state until the rest arrives.
    std::vector<std::string> got = ReadAll(reader);
    EXPECT_EQ(reader.Empty(), between.count(cut) == 1);
    reader.Feed(std::string_view(stream).substr(cut));
    for (auto& m : ReadAll(reader)) got.push_back(m);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(reader.Empty());
  }
  MessageReader reader;
  std::vector<std::string> got;
  // The finest cut: one byte per read, drained after each, so every state of the reader is left
  // and entered again.
  for (char ch : stream) {
    reader.Feed(std::string_view(&ch, 1));
    for (auto& m : ReadAll(reader)) got.push_back(m);
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(reader.Empty());
}

TEST(ContentLengthFraming, FrameWritesTheLengthInBytesAndReplacesBadText) {
  EXPECT_EQ(kx::framing::Frame(Json{{"a", 1}}), "Content-Length: 7\r\n\r\n{\"a\":1}");
  // The stray byte becomes U+FFFD, and the length is counted after that: 11 bytes up to the value,
  // 2 for the letter, 3 for the replacement and 2 to close make 18.
  const std::string framed = kx::framing::Frame(Json{{"output", std::string("\xC3\xA9") + "\xff"}});
  EXPECT_EQ(framed, "Content-Length: 18\r\n\r\n{\"output\":\"\xC3\xA9\xEF\xBF\xBD\"}");
  MessageReader reader;
  reader.Feed(framed);
  Incoming in = reader.Next();
  ASSERT_EQ(in.kind, Incoming::Message);
  EXPECT_EQ(in.message["output"], "\xC3\xA9\xEF\xBF\xBD");
}

}  // namespace
