// Indentation, outline regions and brace matching over styled text.
#include "styleengine/python_structure.h"

#include <gtest/gtest.h>

#include <random>

#include "styleengine/text_lines.h"
#include "tests/style/edit_support.h"

namespace kx::style {
namespace {

// Runs small sources, and one real module under random edits, through PythonStructure and checks
// indents, foldable regions and matching braces. Styled does the set-up in the order the code
// needs: split the text, style it, then build the structure from both. Its members must stay
// declared in that order, because C++ initialises them so whatever the constructor list says.
// Regions can be had line by line or from a table for the whole buffer, and two tests require both
// ways to agree.
struct Styled {
  // The comma expression runs Restyle before `styles` is handed to PythonStructure, so the
  // structure is never built on unstyled text.
  explicit Styled(std::u16string_view source, long tabSize = 4)
      : text(TextLines::Split(source)), structure(text, (styles.Restyle(text), styles), tabSize) {}
  TextLines text;
  LineStyles styles;
  PythonStructure structure;
};

// After an open bracket with something behind it the next line aligns with that item: in `d =
// {'a': 1,` the brace is at column 4, so 5. With nothing behind it, the indent grows by one step.
// Otherwise the base is the line where the statement starts: `def f(a,` followed by `b):` at
// column 6 gives 0 + 4, not 10. Lines starting with `return`, `pass`, `break`, `continue` or
// `raise` go back one step, so `break` at 8 gives 4.
TEST(PythonStructure, NextLineIndent) {
  struct Case {
    const char16_t* source;
    std::size_t line;
    long want;
  } cases[] = {
      {u"def f():", 0, 4},
      {u"class A:  # comment", 0, 4},
      {u"\tif x:", 0, 8},
      {u"x = 1", 0, 0},
      {u"    x = 1", 0, 4},
      {u"    return x", 0, 0},
      {u"    pass", 0, 0},
      {u"        break", 0, 4},
      {u"    continue  # next", 0, 0},
      {u"    raise ValueError(\n        'x')", 1, 0},
      {u"    returned = 1", 0, 4},
      {u"foo(a,", 0, 4},
      {u"x = foo(a,\n        b,", 1, 8},
      {u"d = {'a': 1,", 0, 5},
      {u"x = [", 0, 4},
      {u"    x = {", 0, 8},
      {u"x = f(a, g(", 0, 4},
      {u"x = [\n    1,\n]", 2, 0},
      {u"    y = [\n        1,\n    ]", 2, 4},
      {u"def f(a,\n      b):", 1, 4},
      {u"if a and \\", 0, 4},
      {u"if a and \\\n        b:", 1, 4},
      {u"x = 1 + \\\n    2 + \\", 1, 4},
      {u"s = '(' + \"[\"", 0, 0},
      {u"x = 1  # (", 0, 0},
      {u"f = lambda: (", 0, 4},
      {u"    ", 0, 4},
      {u"    # note", 0, 4},
      {u"def f():\n    \"\"\"Doc", 1, 4},
      {u"def f():\n    \"\"\"Doc\n  more.\"\"\"", 2, 4},
      {u"if x:\n    s = '''a\nb''' + (", 2, 8},
  };
  for (const auto& c : cases) {
    Styled s(c.source);
    SCOPED_TRACE(testing::Message() << std::string(c.source, c.source + std::char_traits<char16_t>::length(c.source)));
    EXPECT_EQ(s.structure.NextLineIndent(c.line, 4), c.want);
  }
  Styled s(u"x");
  EXPECT_FALSE(s.structure.NextLineIndent(1, 4));
}

TEST(PythonStructure, LineIndentExpandsTabs) {
  Styled s(u"  \t x\n\t\tpass\n", 4);
  EXPECT_EQ(s.structure.LineIndent(0)->width, 5);
  EXPECT_EQ(s.structure.LineIndent(0)->leading, 4);
  EXPECT_EQ(s.structure.LineIndent(1)->width, 8);
  EXPECT_EQ(s.structure.LineIndent(2)->width, 0);
  EXPECT_FALSE(s.structure.LineIndent(3));
  Styled eight(u"\tx", 8);
  EXPECT_EQ(eight.structure.LineIndent(0)->width, 8);
}

TEST(PythonStructure, OutlineRegions) {
  Styled s(
      u"import os\n"              // 0
      u"\n"                       // 1
      u"class A:\n"               // 2
      u"    \"\"\"Doc.\n"         // 3
      u"\"\"\"\n"                 // 4  string text at column 0 stays inside
      u"    def f(self,\n"        // 5
      u"x):\n"                    // 6
      u"        if x:\n"          // 7
      u"            return (1,\n"  // 8
      u"    2)\n"                 // 9  bracket continuation at a lower indent
      u"        # trailing comment\n"  // 10
      u"\n"                       // 11
      u"def g(): pass\n"          // 12
      u"while True:\n"            // 13
      u"    # only a comment\n"   // 14
      u"x = {\n"                  // 15
      u"  1: 2}");                // 16
  auto region = [&](std::size_t line) { return s.structure.OutlineRegion(line); };
  EXPECT_EQ(region(2), (Range{2, 8, 9, 6}));
  EXPECT_EQ(region(5), (Range{5, 15, 9, 6}));
  EXPECT_EQ(region(7), (Range{7, 13, 9, 6}));
  // One-line bodies, bodies of comments alone and plain brackets give no region, nor does 17, one
  // past the last line.
  for (std::size_t line : {0, 1, 3, 4, 6, 8, 9, 10, 12, 13, 14, 15, 16, 17})
    EXPECT_FALSE(region(line)) << line;
}

// The whole-buffer table must give OutlineRegion's answer on every line.
void ExpectOutlineEndsMatchEachLine(TextLines& text, const LineStyles& styles, long tabSize = 4) {
  PythonStructure structure(text, styles, tabSize);
  std::vector<std::int32_t> ends = structure.OutlineEnds();
  ASSERT_EQ(ends.size(), text.LineCount());
  // Goes one past the last line on purpose, as both ways must also agree there.
  for (std::size_t line = 0; line <= text.LineCount(); ++line)
    ASSERT_EQ(structure.OutlineRegionFromEnds(ends, line), structure.OutlineRegion(line)) << "line " << line;
}

std::u16string Repeat(std::u16string_view line, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

TEST(PythonStructure, OutlineEndsAgreeWithOutlineRegionOnOddShapes) {
  const std::u16string cases[] = {
      u"",
      u"if x:",
      u"if x:\n    pass",
      u"def f(a,\n      b):\n    return a\n\n\nx = 1",
      // Openers that never close, closers that close nothing.
      u"x = (\nif a:\n    b\n)\n)\nif c:\n    d\n    ]\n  e",
      // A statement keyword inside brackets stops the backward search.
      u"x = [\ndef f():\n    pass\n]\nwhile y:\n    z",
      // Backslash continuations and strings across lines in headers and bodies.
      u"if a and \\\n        b:\n    s = '''\nif q:\n    r'''\n    t = \\\n1\nu = 2",
      u"class A:\n\tdef f(self):\n\t\tif x:\n  \t\t\ty\n\t\t# c\n\n\tz = [\n1]\n",
      u"for i in (1,\n   2):  # c\n    # only comments\n\n    x\n  y\nz",
      u"try:\n    a\nexcept (E,\n        F):\n    b\nelse:\n    c\nfinally:\n    d",
      u"if x: y\nif y:\n\n\nif z:\n        a\n    b\n  c\nd",
      // The 2,000-line limits: a bracket opened further up than the backward
      // search goes, and a header longer than the forward search goes.
      u"x = (\n" + Repeat(u"    a,\n", 1990) + Repeat(u"if b:\n    c,\n", 20) + u")\nif d:\n    e",
      u"if (a,\n" + Repeat(u"     b,\n", 2005) + u"     c):\n    d\ne",
      u"if a:\n" + Repeat(u"    b = (1,\n         2)\n", 1500) + u"    c\n" + Repeat(u"\n", 10) + u"d",
  };
  for (const auto& source : cases) {
    // Some sources have thousands of lines, so 40 characters identify the case; the min keeps
    // shorter ones, even the empty one, in bounds.
    SCOPED_TRACE(std::string(source.begin(), source.begin() + std::min<std::size_t>(source.size(), 40)));
    Styled s(source);
    ExpectOutlineEndsMatchEachLine(s.text, s.styles);
    Styled eight(source, 8);  // widths follow the tab size
    // The helper builds its own PythonStructure, so the tab size must be passed again or it would
    // use 4.
    ExpectOutlineEndsMatchEachLine(eight.text, eight.styles, 8);
  }
}

// Random edits on a real module, biased towards what changes structure:
// brackets, colons, indents, line breaks, backslashes, quotes and keywords.
TEST(PythonStructure, OutlineEndsAgreeWithOutlineRegionAfterRandomEdits) {
  std::string source = testing_support::ReadStdlibFile();
  if (source.empty()) GTEST_SKIP() << "no standard library sources on this machine";
  TextLines text = TextLines::Split(testing_support::Widen(source));
  LineStyles styles;
  styles.Restyle(text);
  ExpectOutlineEndsMatchEachLine(text, styles);

  const std::u16string_view pieces[] = {u"(",     u")",       u"[",  u"}",           u":",       u"\n",
                                        u"    ", u"\t",      u"\\", u"\\\n",        u"'''",     u"\"",
                                        u"#",    u"\nif x:", u"x",  u"\ndef f():\n", u"return "};
  std::mt19937 rng(2024);
  for (int round = 0; round < 60; ++round) {
    // Edits pile up: each round changes the result of the last, so the styles tested come from
    // incremental updates.
    testing_support::RandomEdit(rng, text, styles, pieces);
    SCOPED_TRACE(round);
    ExpectOutlineEndsMatchEachLine(text, styles);
    // A failed ASSERT leaves only the helper, so without this check the remaining rounds would run
    // on.
    if (HasFatalFailure()) return;
  }
}

struct Pos {
  long line, column;
};

// Nested pairs are skipped: from the `}` at column 15 the search passes `(c)` and stops at 8.
// Brackets in strings or comments don't count in either direction.
TEST(PythonStructure, BracketsMatchOutsideStringsAndComments) {
  struct Case {
    const char16_t* source;
    Pos brace;
    std::optional<TextPos> want;
  } cases[] = {
      {u"f(a[1], {b: (c)})", {0, 1}, TextPos{0, 16}},
      {u"f(a[1], {b: (c)})", {0, 16}, TextPos{0, 1}},
      {u"f(a[1], {b: (c)})", {0, 3}, TextPos{0, 5}},
      {u"f(a[1], {b: (c)})", {0, 15}, TextPos{0, 8}},
      {u"x = [\n  1,\n]", {0, 4}, TextPos{2, 0}},
      {u"x = [\n  1,\n]", {2, 0}, TextPos{0, 4}},
      {u"f(')', \"(\")", {0, 1}, TextPos{0, 10}},
      {u"f(  # )\n)", {0, 1}, TextPos{1, 0}},
      {u"s = '''(\n'''\n)", {2, 0}, std::nullopt},
      {u"f(", {0, 1}, std::nullopt},
      {u"f(x)", {0, 2}, std::nullopt},   // not a brace
      {u"'('", {0, 1}, std::nullopt},    // a brace inside a string
      {u"f(x)", {0, 9}, std::nullopt},   // past the end of the line
      {u"f(x)", {3, 0}, std::nullopt},   // past the last line
  };
  for (const auto& c : cases) {
    Styled s(c.source);
    SCOPED_TRACE(testing::Message() << c.brace.line << ":" << c.brace.column);
    EXPECT_EQ(s.structure.MatchingBrace(c.brace.line, c.brace.column), c.want);
  }
}

// A colon matches only if it ends a compound statement's header, and the answer is where the
// keyword starts, even on an earlier line. `match` counts here although the lexer styles it as a
// name.
TEST(PythonStructure, ColonMatchesItsCompoundKeyword) {
  Styled s(
      u"if x and (y or\n"      // 0
      u"        z):  # c\n"    // 1
      u"    d = {a: b[1:2]}\n"  // 2
      u"    f = lambda: 0\n"   // 3
      u"else: pass\n"          // 4
      u"    x: int = 1\n"      // 5
      u"match v:\n"            // 6
      u"    g(lambda y: y)");  // 7
  EXPECT_EQ(s.structure.MatchingBrace(1, 10), (TextPos{0, 0}));
  EXPECT_EQ(s.structure.MatchingBrace(4, 4), (TextPos{4, 0}));
  EXPECT_EQ(s.structure.MatchingBrace(6, 7), (TextPos{6, 0}));
  EXPECT_FALSE(s.structure.MatchingBrace(2, 10));  // dict
  EXPECT_FALSE(s.structure.MatchingBrace(2, 15));  // slice
  EXPECT_FALSE(s.structure.MatchingBrace(3, 14));  // lambda
  EXPECT_FALSE(s.structure.MatchingBrace(5, 5));   // annotation
  EXPECT_FALSE(s.structure.MatchingBrace(7, 14));  // lambda in brackets

  auto spans = s.structure.BraceSpans(1, 10);
  ASSERT_TRUE(spans);
  EXPECT_EQ((*spans)[0], (Range{1, 10, 1, 11}));
  // The keyword's span covers the whole word, two columns for `if`, while the colon's covers one.
  EXPECT_EQ((*spans)[1], (Range{0, 0, 0, 2}));
  spans = s.structure.BraceSpans(6, 7);
  ASSERT_TRUE(spans);
  EXPECT_EQ((*spans)[1], (Range{6, 0, 6, 5}));
}

TEST(PythonStructure, ColumnMinusOneFindsTheEnclosingBracketOrBlock) {
  Styled s(
      u"def f(a,\n"    // 0
      u"      b):\n"   // 1
      u"    x = 1\n"   // 2
      u"    if x:\n"   // 3
      u"\n"            // 4
      u"        y\n"   // 5
      u"z = 2");       // 6
  EXPECT_EQ(s.structure.MatchingBrace(1, -1), (TextPos{0, 5}));
  EXPECT_EQ(s.structure.MatchingBrace(2, -1), (TextPos{0, 0}));
  EXPECT_EQ(s.structure.MatchingBrace(5, -1), (TextPos{3, 4}));
  EXPECT_FALSE(s.structure.MatchingBrace(6, -1));
  // BraceSpans gives nothing for column -1, even where MatchingBrace has an answer.
  EXPECT_FALSE(s.structure.BraceSpans(2, -1));
}

TEST(PythonStructure, BraceSpansGiveBothBraces) {
  Styled s(u"x = (1,\n     2)");
  auto spans = s.structure.BraceSpans(1, 6);
  ASSERT_TRUE(spans);
  // The brace asked about comes first, even when it is the closing one and stands later in the
  // text.
  EXPECT_EQ((*spans)[0], (Range{1, 6, 1, 7}));
  EXPECT_EQ((*spans)[1], (Range{0, 4, 0, 5}));
  EXPECT_FALSE(s.structure.BraceSpans(0, 0));
}

}  // namespace
}  // namespace kx::style
