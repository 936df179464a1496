// The editor's buffer: edits that bring a carriage return and a line feed
// together (or apart) leave the same lines as a fresh load of the text, and
// the change record says which lines changed.
#include <gtest/gtest.h>

#include "host/editor/text_buffer.h"
#include "platform/win/codepage.h"

namespace {

using kx::host::TextBuffer;

// The break type is compared along with the text, so a CR LF pair taken for a lone CR or a lone LF
// counts as a difference.
struct Line {
  std::u16string text;
  int eol;
  bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(TextBuffer* b) {
  std::vector<Line> out;
  LONG n = 0;
  b->GetLineCount(&n);
  for (LONG i = 0; i < n; ++i) {
    LINEDATA d{};
    b->GetLineData(i, &d, nullptr);
    // The text is copied here because the line data is released right after.
    out.push_back({std::u16string(d.pszText, d.iLength), d.iEolType});
    b->ReleaseLineData(&d);
  }
  return out;
}

class Recorder final : public kx::com::Object<IVsTextLinesEvents> {
 public:
  // Keeps a copy of the record, so the test can read it once the edit has returned.
  void OnChangeLineText(const TextLineChange* c, BOOL) override { changes.push_back(*c); }
  void OnChangeLineAttributes(LONG, LONG) override {}
  std::vector<TextLineChange> changes;
};

TEST(TextBuffer, EditsAtACarriageReturnAndALineFeedMatchAFreshLoad) {
  struct Case {
    const char* name;
    std::u16string text;
    LONG l0, c0, l1, c1;
    std::u16string insert;
    std::u16string result;
    TextLineChange change;  // as reported: old span start/end, new end
  } cases[] = {
      {"LF inserted after a lone CR", u"a\rb = 1\n", 1, 0, 1, 0, u"\n", u"a\r\nb = 1\n", {0, 1, 1, 0, 1, 0}},
      {"text between CR and LF deleted", u"a\rx\nb", 1, 0, 1, 1, u"", u"a\r\nb", {0, 1, 1, 1, 0, 1}},
      {"inserted text ends in CR before an LF", u"a\n\nb", 1, 0, 1, 0, u"x\r", u"a\nx\r\nb", {1, 0, 1, 0, 1, 1}},
      {"LF and more after a CR", u"a\rb", 1, 0, 1, 0, u"\nc\n", u"a\r\nc\nb", {0, 1, 1, 0, 2, 0}},
      {"CRLF replaced by CR and text", u"a\r\nb", 0, 1, 1, 0, u"\rc\n", u"a\rc\nb", {0, 1, 1, 0, 2, 0}},
      {"CR typed before a CRLF", u"a\r\nb", 0, 1, 0, 1, u"\r", u"a\r\r\nb", {0, 1, 0, 1, 1, 0}},
      {"nothing to join", u"ab", 0, 1, 0, 1, u"\n", u"a\nb", {0, 1, 0, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = kx::com::Make<TextBuffer>();
    buffer->SetText(c.text);
    auto recorder = kx::com::Make<Recorder>();
    DWORD cookie = 0;
    // Subscribed after the load, so the single record expected below can only come from the edit.
    ASSERT_EQ(buffer->AdviseTextLinesEvents(recorder.Get(), &cookie), S_OK);
    TextSpan changed{};
    ASSERT_EQ(buffer->ReplaceLines(c.l0, c.c0, c.l1, c.c1, c.insert.data(), static_cast<LONG>(c.insert.size()),
                                   &changed),
              S_OK);
    auto fresh = kx::com::Make<TextBuffer>();
    fresh->SetText(c.result);
    // Equal text alone would not prove equal line splits, so both are compared.
    EXPECT_EQ(Lines(buffer.Get()), Lines(fresh.Get()));
    EXPECT_EQ(buffer->Text(), c.result);
    ASSERT_EQ(recorder->changes.size(), 1u);
    const TextLineChange& r = recorder->changes[0];
    EXPECT_EQ((std::array<LONG, 6>{r.iStartLine, r.iStartIndex, r.iOldEndLine, r.iOldEndIndex, r.iNewEndLine,
                                   r.iNewEndIndex}),
              (std::array<LONG, 6>{c.change.iStartLine, c.change.iStartIndex, c.change.iOldEndLine,
                                   c.change.iOldEndIndex, c.change.iNewEndLine, c.change.iNewEndIndex}));
    // The span handed back covers the new text: the record's start and its new end, not the old
    // one.
    EXPECT_EQ((std::array<LONG, 4>{changed.iStartLine, changed.iStartIndex, changed.iEndLine, changed.iEndIndex}),
              (std::array<LONG, 4>{r.iStartLine, r.iStartIndex, r.iNewEndLine, r.iNewEndIndex}));
    buffer->UnadviseTextLinesEvents(cookie);
  }
}

// The spans run backwards within a line, backwards across lines, and past the end of a
// three-character line. The final text check shows that none of them was partly applied.
TEST(TextBuffer, AnInvertedOrOutOfRangeSpanIsRefused) {
  auto buffer = kx::com::Make<TextBuffer>();
  buffer->SetText(u"abc\ndef");
  EXPECT_EQ(buffer->ReplaceLines(0, 2, 0, 1, u"x", 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(buffer->ReplaceLines(1, 0, 0, 0, u"x", 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(buffer->ReplaceLines(0, 0, 0, 9, u"x", 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(buffer->Text(), u"abc\ndef");
}

}  // namespace
