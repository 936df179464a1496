// The base protocol's framing: whole messages out of bytes as they come, and
// recovery after a bad header or body.
#include <gtest/gtest.h>

#include "host/lsp/message_stream.h"

namespace {

using kx::lsp::Incoming;
using kx::lsp::Json;
using kx::lsp::MessageReader;

// size() counts bytes, as the header requires: an accented letter between quotes is three
// characters but gives a length of 4.
std::string Framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Every message or fault the bytes give, as a short text.
std::vector<std::string> ReadAll(MessageReader& reader) {
  std::vector<std::string> out;
  // None means that more bytes are needed. The reader keeps what it has, so this can be called
  // again after the next Feed.
  for (Incoming in = reader.Next(); in.kind != Incoming::None; in = reader.Next()) {
    if (in.kind == Incoming::Message) out.push_back(in.message.dump());
    if (in.kind == Incoming::BadJson) out.push_back("bad json");
    if (in.kind == Incoming::BadHeader) out.push_back("bad header");
  }
  return out;
}

// Each case feeds all its bytes at once and lists what must come out, in order. After a fault the
// next message must still be found, even when stray bytes stand directly before its
// Content-Length. An empty list means the reader is still waiting, but 9000 bytes without the end
// of a header block count as a fault instead.
TEST(LspFraming, ReadsMessagesAndSkipsFaults) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"two in one read", Framed("{\"a\":1}") + Framed("[2]"), {"{\"a\":1}", "[2]"}},
      {"other headers, any case",
       "content-length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}", {"{}"}},
      {"length counts bytes, not characters", Framed("\"\xC3\xA9\"") + Framed("1"), {"\"\xC3\xA9\"", "1"}},
      {"no length, then a message", "X-Thing: 1\r\n\r\n" + Framed("3"), {"bad header", "3"}},
      {"garbage before a header", "xyz" + Framed("8"), {"bad header", "8"}},
      {"a lost body runs into the next header", "{\"a\":1}" + Framed("9") + Framed("10"),
       {"bad header", "9", "10"}},
      {"an empty header block", "\r\n\r\n" + Framed("11"), {"bad header", "11"}},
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

// Every boundary gets split here: header names, the blank line, and the four bytes of the emoji.
// None of these partial states may be reported as a fault.
TEST(LspFraming, BytesFedOneByOneGiveTheSameMessages) {
  const std::string bytes = Framed("{\"id\":1,\"s\":\"\xF0\x9F\x98\x80\"}") + Framed("null");
  MessageReader reader;
  std::vector<std::string> got;
  for (char ch : bytes) {
    reader.Feed(std::string_view(&ch, 1));
    for (auto& m : ReadAll(reader)) got.push_back(m);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"{\"id\":1,\"s\":\"\xF0\x9F\x98\x80\"}", "null"}));
  // The body is written without spaces, so {"a":1} is seven bytes.
  EXPECT_EQ(kx::lsp::Frame(Json{{"a", 1}}), "Content-Length: 7\r\n\r\n{\"a\":1}");
}

}  // namespace
