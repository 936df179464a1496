// Protocol positions on a buffer, and edits addressed by them.
#include <gtest/gtest.h>

#include "host/lsp/positions.h"
#include "host/lsp/protocol.h"
#include "host/editor/text_buffer.h"

namespace {

using kx::lsp::Position;
using kx::lsp::Range;

kx::com::ComPtr<kx::host::TextBuffer> Buffer(std::u16string_view text) {
  auto b = kx::com::Make<kx::host::TextBuffer>();
  b->SetText(text);
  return b;
}

// U+1F600 is the pair D83D DE00: two UTF-16 units, as the protocol counts it.
constexpr std::u16string_view kText = u"ab\n\U0001F600x\r\n";

TEST(LspPositions, ResolveClampsAndNeverSplitsAPair) {
  auto buffer = Buffer(kText);
  struct Case {
    Position in, out;
  } cases[] = {
      {{0, 0}, {0, 0}},
      {{0, 2}, {0, 2}},
      {{0, 5}, {0, 2}},   // past the line's end: the end
      {{1, 1}, {1, 0}},   // between the halves of the pair: before it
      {{1, 2}, {1, 2}},   // after the pair
      {{1, 3}, {1, 3}},
      {{1, 99}, {1, 3}},  // the CRLF is not part of the line
      {{2, 0}, {2, 0}},   // the empty last line
      {{2, 7}, {2, 0}},
      {{9, 0}, {2, 0}},   // past the last line: the end of the text
      {{-1, 4}, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kx::lsp::Resolve(buffer.Get(), c.in), c.out) << c.in.line << ":" << c.in.character;
  }
  EXPECT_EQ(kx::lsp::WholeText(buffer.Get()), (Range{{0, 0}, {2, 0}}));
}

TEST(LspPositions, ReplaceRangeEditsTheBufferAndReportsTheChange) {
  struct Case {
    const char* name;
    std::u16string_view before;
    Range range;
    std::u16string_view text;
    std::u16string_view after;
    TextLineChange change;
  } cases[] = {
      {"insert in a line", u"abc\n", {{0, 1}, {0, 1}}, u"XY", u"aXYbc\n", {0, 1, 0, 1, 0, 3}},
      {"insert a line break", u"abc", {{0, 1}, {0, 1}}, u"\n", u"a\nbc", {0, 1, 0, 1, 1, 0}},
      {"delete across lines", u"ab\ncd\nef", {{0, 1}, {2, 1}}, u"", u"af", {0, 1, 2, 1, 0, 1}},
      {"replace with lines", u"ab\ncd", {{0, 1}, {1, 1}}, u"1\n2\n3", u"a1\n2\n3d", {0, 1, 1, 1, 2, 1}},
      {"a CRLF stays a CRLF", u"a\r\nb", {{1, 0}, {1, 0}}, u"x", u"a\r\nxb", {1, 0, 1, 0, 1, 1}},
      {"delete a CRLF", u"a\r\nb", {{0, 1}, {1, 0}}, u"", u"ab", {0, 1, 1, 0, 0, 1}},
      {"past the end appends", u"ab\n", {{7, 3}, {9, 0}}, u"z", u"ab\nz", {1, 0, 1, 0, 1, 1}},
      {"a pair is deleted whole", u"a\U0001F600b", {{0, 2}, {0, 3}}, u"", u"ab", {0, 1, 0, 3, 0, 1}},
      {"insert inside a pair goes before it", u"\U0001F600", {{0, 1}, {0, 1}}, u"x", u"x\U0001F600",
       {0, 0, 0, 0, 0, 1}},
      {"insert a pair", u"ab", {{0, 1}, {0, 1}}, u"\U0001F600", u"a\U0001F600b", {0, 1, 0, 1, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = Buffer(c.before);
    TextLineChange change{};
    ASSERT_EQ(kx::lsp::ReplaceRange(buffer.Get(), c.range, c.text, &change), S_OK);
    EXPECT_EQ(buffer->Text(), c.after);
    EXPECT_EQ((std::array{change.iStartLine, change.iStartIndex, change.iOldEndLine, change.iOldEndIndex,
                          change.iNewEndLine, change.iNewEndIndex}),
              (std::array{c.change.iStartLine, c.change.iStartIndex, c.change.iOldEndLine, c.change.iOldEndIndex,
                          c.change.iNewEndLine, c.change.iNewEndIndex}));
  }
}

TEST(LspPositions, AnInvertedRangeChangesNothing) {
  auto buffer = Buffer(u"abc\ndef");
  TextLineChange change{};
  EXPECT_EQ(kx::lsp::ReplaceRange(buffer.Get(), {{1, 1}, {0, 2}}, u"x", &change), E_INVALIDARG);
  EXPECT_EQ(kx::lsp::ReplaceRange(buffer.Get(), {{0, 2}, {0, 1}}, u"x", &change), E_INVALIDARG);
  // Inverted as sent even where clamping would make both ends the line's end.
  EXPECT_EQ(kx::lsp::ReplaceRange(buffer.Get(), {{0, 9}, {0, 5}}, u"x", &change), E_INVALIDARG);
  EXPECT_EQ(buffer->Text(), u"abc\ndef");
}

TEST(LspPositions, CoordinatesMadeInProcessAreReadLikeParsedOnes) {
  // JSON built in process holds signed integers; parsed JSON unsigned ones.
  for (const kx::lsp::Json& p : {kx::lsp::Json{{"line", 2}, {"character", 0}},
                                  kx::lsp::Json::parse(R"({"line": 2, "character": 0})")}) {
    auto pos = kx::lsp::ParsePosition(p);
    EXPECT_EQ(pos.line, 2);
    EXPECT_EQ(pos.character, 0);
  }
  EXPECT_THROW(kx::lsp::ParsePosition({{"line", -1}, {"character", 0}}), kx::lsp::RpcError);
  EXPECT_EQ(kx::lsp::ParsePosition({{"line", 1LL << 40}, {"character", 0}}).line, 0x7FFFFFFF);
}

}  // namespace
