// Incremental styling must give exactly what styling from scratch gives.
#include "styleengine/line_styles.h"

#include <gtest/gtest.h>

#include <random>

#include "styleengine/python_lexer.h"
#include "styleengine/text_lines.h"
#include "tests/style/edit_support.h"

namespace kx::style {
namespace {

using testing_support::Edit;
using testing_support::ReadStdlibFile;
using testing_support::Widen;

void ExpectSameAsFresh(TextLines& text, const LineStyles& styles) {
  LineStyles fresh;
  fresh.Restyle(text);
  ASSERT_EQ(styles.LineCount(), fresh.LineCount());
  ASSERT_EQ(styles.CharCount(), fresh.CharCount());
  for (std::size_t i = 0; i < fresh.LineCount(); ++i) {
    auto a = styles.Styles(i), b = fresh.Styles(i);
    ASSERT_EQ(std::vector<std::uint8_t>(a.begin(), a.end()),
              std::vector<std::uint8_t>(b.begin(), b.end()))
        << "line " << i;
    ASSERT_EQ(styles.State(i), fresh.State(i)) << "line " << i;
  }
}

TEST(LineStyles, PlainEditRestylesOneLine) {
  TextLines text = TextLines::Split(u"a = 1\nb = 2\nc = 3");
  LineStyles styles;
  styles.Restyle(text);
  EXPECT_EQ(Edit(text, styles, 6, 1, u"bb"), 1u);
  ExpectSameAsFresh(text, styles);
}

TEST(LineStyles, OpeningATripleQuoteRestylesToWhereStatesAgree) {
  TextLines text = TextLines::Split(u"x = 1\ny = 2\nz = 3\n'''\nw = 4");
  LineStyles styles;
  styles.Restyle(text);
  EXPECT_EQ(styles.State(3), kTriple);
  // An unmatched opening quote flips every later line, to the end.
  EXPECT_EQ(Edit(text, styles, 0, 0, u"'''"), 5u);
  EXPECT_EQ(styles.State(0), kTriple);
  EXPECT_EQ(styles.State(3), kDefault);
  ExpectSameAsFresh(text, styles);
  EXPECT_EQ(Edit(text, styles, 0, 3, u""), 5u);
  EXPECT_EQ(styles.State(3), kTriple);
  ExpectSameAsFresh(text, styles);
}

TEST(LineStyles, RestylingStopsWhereStatesAgreeAgain) {
  // Line 0 carries a string into line 1; without the backslash line 0 ends
  // in code, line 1 is restyled once more and the lines after it not at all.
  TextLines text = TextLines::Split(u"x = 'a\\\nb'\nc = 1\nd = 2");
  LineStyles styles;
  styles.Restyle(text);
  EXPECT_EQ(styles.State(0), kCharacter);
  EXPECT_EQ(Edit(text, styles, 6, 1, u""), 2u);
  EXPECT_EQ(styles.State(0), kDefault);
  ExpectSameAsFresh(text, styles);
}

TEST(LineStyles, LineCountChanges) {
  TextLines text = TextLines::Split(u"a\nb\nc\nd");
  LineStyles styles;
  styles.Restyle(text);
  Edit(text, styles, 1, 0, u"\n\"\"\"x\n\n");  // split a line, add three
  ExpectSameAsFresh(text, styles);
  Edit(text, styles, 0, 9, u"");  // join lines back
  ExpectSameAsFresh(text, styles);
  Edit(text, styles, 0, 1000, u"");  // everything gone: one empty line
  EXPECT_EQ(styles.LineCount(), 1u);
  ExpectSameAsFresh(text, styles);
}

TEST(LineStyles, ChangeRecordThatDoesNotFitRestylesAll) {
  TextLines text = TextLines::Split(u"a\nb");
  LineStyles styles;
  styles.Restyle(text);
  text = TextLines::Split(u"'''\nb\nc");
  // Claims one line was replaced by one, but the text grew by one line.
  EXPECT_EQ(styles.Update(text, 0, 0, 0), 3u);
  ExpectSameAsFresh(text, styles);
  EXPECT_EQ(styles.Update(text, 5, 1, 9), 3u);
  ExpectSameAsFresh(text, styles);
}

// Random edits on a real module, biased towards the characters that change
// states: quotes, backslashes, hashes and line breaks.
TEST(LineStyles, RandomEditsOnARealFileMatchAFullRestyle) {
  std::string source = ReadStdlibFile();
  if (source.empty()) GTEST_SKIP() << "no standard library sources on this machine";
  TextLines text = TextLines::Split(Widen(source));
  LineStyles styles;
  styles.Restyle(text);

  const std::u16string_view pieces[] = {u"'''", u"\"\"\"", u"'", u"\"", u"\\", u"#", u"\n",
                                        u"x", u" ", u"rb'", u"\\\n", u"(", u"1.5e"};
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; ++round) {
    testing_support::RandomEdit(rng, text, styles, pieces);
    SCOPED_TRACE(round);
    ExpectSameAsFresh(text, styles);
    if (HasFatalFailure()) return;
  }
}

TEST(LineStyles, MemoryStaysNearOneBytePerCharacter) {
  std::string source = ReadStdlibFile();
  if (source.empty()) GTEST_SKIP() << "no standard library sources on this machine";
  TextLines text = TextLines::Split(Widen(source));
  LineStyles styles;
  styles.Restyle(text);
  std::size_t lineTable = styles.LineCount() * 8;
  EXPECT_LE(styles.MemoryBytes(), styles.CharCount() * 11 / 10 + 256 + lineTable);
}

}  // namespace
}  // namespace kx::style
