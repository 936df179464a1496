// Lexer tables: source lines, the style code of every character (0-9 then
// a-d) and the state each line ends in.
#include "styleengine/python_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx::style {
namespace {

// Checks the lexer against tables whose rows give source lines, the style code wanted for every
// character and the state wanted after every line. Check runs a row as 8-bit and then as 16-bit
// text, and both must give the same result. Lex passes the end state of one line to the next, so
// the lines of a row depend on their order, while rows don't affect each other. Non-ASCII names
// and the keyword list are tested without a table.
struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> styles;
  std::vector<int> states = {};  // empty: every line ends in state 0
};

// The first line starts in kStartState and each later one in the state its predecessor ended in,
// which is how a string crosses a line break. States are appended, so the caller passes an empty
// vector.
template <class Char>
std::vector<std::string> Lex(const std::vector<std::basic_string<Char>>& lines,
                             std::vector<int>* states) {
  std::vector<std::string> out;
  int state = kStartState;
  for (const auto& line : lines) {
    // A character that LexLine leaves unwritten keeps 0xff and comes out as '?', which no row
    // expects.
    std::vector<std::uint8_t> styles(line.size(), 0xff);
    state = LexLine(line.data(), line.size(), state, styles.data());
    std::string codes;
    for (auto s : styles) codes += s < kStyleCount ? StyleChar(s) : '?';
    out.push_back(codes);
    states->push_back(state);
  }
  return out;
}

// Copies each byte to one 16-bit unit without decoding, so it is right only for ASCII, which the
// table sources keep to.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  std::vector<int> wantStates = c.states;
  if (wantStates.empty()) wantStates.assign(c.lines.size(), 0);

  std::vector<int> states8;
  // EXPECT rather than ASSERT lets the 16-bit run go on after a failure here, showing whether one
  // width or both are wrong.
  EXPECT_EQ(Lex(c.lines, &states8), c.styles);
  EXPECT_EQ(states8, wantStates);

  std::vector<std::u16string> wide;
  for (const auto& l : c.lines) wide.push_back(Widen(l));
  std::vector<int> states16;
  EXPECT_EQ(Lex(wide, &states16), c.styles) << "UTF-16";
  EXPECT_EQ(states16, wantStates) << "UTF-16";
}

// The name right after `class` gets 8 and after `def` 9, across spaces or a tab but not a line
// break. In `class A(B): C` only A is 8; B and C are b.
TEST(PythonLexer, NamesKeywordsAndOperators) {
  const Case cases[] = {
      {"assignment", {"x = 1"}, {"b0a02"}},
      {"keywords", {"if a and not b:"}, {"550b055505550ba"}},
      {"constants are keywords", {"None, True, False"}, {"5555a05555a055555"}},
      {"soft keywords stay names", {"match x:", "case _:"}, {"bbbbb0ba", "bbbb0ba"}},
      {"print is a name", {"print(x)"}, {"bbbbbaba"}},
      {"class name", {"class Foo(Base):"}, {"555550888abbbbaa"}},
      {"def name after spaces", {"def  run(self):"}, {"55500999abbbbaa"}},
      {"class name after a tab", {"class\tA"}, {"5555508"}},
      {"async def", {"async def go(): await x"}, {"555550555099aaa0555550b"}},
      {"keyword wins over def name", {"def if"}, {"555055"}},
      {"class name only right after class", {"class A(B): C"}, {"5555508abaa0b"}},
      {"class name not on the next line", {"class", "A"}, {"55555", "b"}},
      {"attribute access", {"a.b.c"}, {"babab"}},
      {"keyword-like attribute is a keyword", {"x.class_"}, {"babbbbbb"}},
      {"operators", {"a[1:2], {b}; c != d @= e -> ~f"},
       {"ba2a2aa0abaa0b0aa0b0aa0b0aa0ab"}},
      {"ellipsis", {"..."}, {"aaa"}},
      {"decorator", {"@property", "@functools.wraps(f)"}, {"abbbbbbbb", "abbbbbbbbbabbbbbaba"}},
      {"backslash continuation", {"x = 1 + \\", "    2"}, {"b0a020a00", "00002"}},
      {"stray characters are plain", {"a ? $b `c`"}, {"b0000b00b0"}},
      {"empty line", {""}, {""}},
  };
  for (const auto& c : cases) Check(c);
}

// Two hashes together give c to the end of the line, one gives 1. In `"#" # c` the hash at index 1
// belongs to the string, so the comment starts at index 4.
TEST(PythonLexer, CommentsAndBlockComments) {
  const Case cases[] = {
      {"comment after code", {"x  # note"}, {"b00111111"}},
      {"indented comment", {"  #x"}, {"0011"}},
      {"block comment", {"## block"}, {"cccccccc"}},
      {"block comment after code", {"a ## b"}, {"b0cccc"}},
      {"quote in a comment", {"# it's \"x"}, {"111111111"}},
      {"hash in a string", {"\"#\" # c"}, {"3330111"}},
  };
  for (const auto& c : cases) Check(c);
}

// An exponent or underscore joins the number only if digits follow. In `1e+x` the number ends
// after 1 and `e` is a name; in `1__0` the rest, `__0`, is a name. `1..2` is two numbers, `1.` and
// `.2`.
TEST(PythonLexer, Numbers) {
  const Case cases[] = {
      {"hex with underscore", {"0x1F_ff"}, {"2222222"}},
      {"octal and binary", {"0o17 0B1010"}, {"22220222222"}},
      {"underscored decimal", {"1_000"}, {"22222"}},
      {"float", {"3.14"}, {"2222"}},
      {"leading dot", {".5"}, {"22"}},
      {"trailing dot and exponent", {"1.e5 1."}, {"2222022"}},
      {"signed exponent imaginary", {"1e-10 1E+5j 2j"}, {"22222022222022"}},
      {"sign without exponent digits", {"1e+x"}, {"2bab"}},
      {"a name after a number is its own token", {"10L 1x"}, {"22b02b"}},
      {"keyword right after a number", {"1if x else 2"}, {"2550b0555502"}},
      {"attribute of an integer literal", {"1.__class__"}, {"22bbbbbbbbb"}},
      {"underscore only between digits", {"1_ 1__0"}, {"2b02bbb"}},
      {"underscore after the base letter", {"0x_1f 0b1_0"}, {"22222022222"}},
      {"digit inside a name", {"x1 _2"}, {"bb0bb"}},
      {"number then operator", {"1+2-3"}, {"2a2a2"}},
      {"dot number after name", {"a.5"}, {"b22"}},
      {"two dots", {"1..2"}, {"2222"}},
      {"index and slice", {"a[-1:]"}, {"baa2aa"}},
  };
  for (const auto& c : cases) Check(c);
}

// A backslash at the line end carries the string on, in state 4 for single and 3 for double
// quotes. Without it an open string is d from its prefix on and the state returns to 0. Lines are
// styled separately: after `"x\` the line `y` is d, but the first line keeps 333.
TEST(PythonLexer, Strings) {
  const Case cases[] = {
      {"double and single", {"\"a\" 'b'"}, {"3330444"}},
      {"escaped quote", {"\"a\\\"b\""}, {"333333"}},
      {"escaped backslash before quote", {"'a\\\\' b"}, {"444440b"}},
      {"other quote inside", {"'say \"hi\"' \"it's\""}, {"44444444440333333"}},
      {"adjacent strings", {"'it''s'"}, {"4444444"}},
      {"empty strings", {"x = ''", "\"\""}, {"b0a044", "33"}},
      {"prefixes", {"r\"\\d\" b'x' rb\"x\" Rb'x' BR\"x\" fR'x' u\"x\""},
       {"333330444403333304444403333304444403333"}},
      {"f-string with other quotes inside", {"f'{a[\"k\"]}'"}, {"44444444444"}},
      {"f-string reusing its quote in a field", {"f\"{\", \".join(xs)}\" + y"},
       {"3333333333333333330a0b"}},
      {"triple quotes inside a field are no string start", {"a = f\"{\"'''\"}\"", "b = 1"},
       {"b0a03333333333", "b0a02"}},
      {"nested fields in a format spec", {"f'{x:{w}.{p}}' y"}, {"444444444444440b"}},
      {"doubled braces are text", {"f\"{{\" x"}, {"333330b"}},
      {"brackets and a dict in a field", {"f'{d[\"}\"]} {{}}' z"}, {"44444444444444440b"}},
      {"triple-quoted f-string with a field", {"f\"\"\"{x[\"a\"]}\"\"\" q"},
       {"7777777777777770b"}},
      {"field left open at the end of the line", {"f'{x", "y"}, {"dddd", "b"}},
      {"not a prefix", {"ur\"x\" xr'y' br = 1"}, {"bb3330bb4440bb0a02"}},
      {"triple quote inside a one-quote string", {"\"'''\""}, {"33333"}},
      {"unclosed at end of line", {"x = \"abc", "y"}, {"b0a0dddd", "b"}},
      {"unclosed after its prefix", {"f'ab"}, {"dddd"}},
      {"backslash continues a string", {"'abc\\", "def'", "\"x\\", "y"},
       {"44444", "4444", "333", "d"}, {4, 0, 3, 0}},
      {"an empty line ends a carried string", {"'a\\", "", "b"}, {"444", "", "b"}, {4, 0, 0}},
  };
  for (const auto& c : cases) Check(c);
}

// Only three quotes of the opening kind close these strings, and states 6 and 7 outlast a line end
// without a backslash. In `"""a\"""b"""` the escaped quote leaves two, too few to close, so all 12
// characters are 7. A string left open doesn't turn to d.
TEST(PythonLexer, TripleQuotedStrings) {
  const Case cases[] = {
      {"one line", {"'''a''' \"\"\"b\"\"\""}, {"666666607777777"}},
      {"across lines", {"s = \"\"\"one", "two", "three\"\"\" + x"},
       {"b0a0777777", "777", "777777770a0b"}, {7, 7, 0}},
      {"single across lines", {"'''", "'", "'''x"}, {"666", "6", "666b"}, {6, 6, 0}},
      {"escaped quotes inside", {"\"\"\"a\\\"\"\"b\"\"\""}, {"777777777777"}},
      {"quote runs inside", {"\"\"\"a\"b\"\"c\"\"\""}, {"777777777777"}},
      {"prefixed and left open", {"rb'''x"}, {"666666"}, {6}},
      {"backslash at end stays inside", {"'''a\\", "b'''"}, {"66666", "6666"}, {6, 0}},
      {"blank line inside", {"\"\"\"", "", "\"\"\""}, {"777", "", "777"}, {7, 7, 0}},
      {"comment marker inside", {"'''", "# not a comment", "'''"},
       {"666", "666666666666666", "666"}, {6, 6, 0}},
  };
  for (const auto& c : cases) Check(c);
}

// Uses a 16-bit literal because Widen would not turn the bytes of é into one character. Here é is
// one unit with one style.
TEST(PythonLexer, NonAsciiNamesAreIdentifiers) {
  std::u16string line = u"café = 'é'";
  std::vector<std::uint8_t> styles(line.size());
  LexLine(line.data(), line.size(), kStartState, styles.data());
  std::string codes;
  for (auto s : styles) codes += StyleChar(s);
  EXPECT_EQ(codes, "bbbb0a0444");
}

TEST(PythonLexer, KeywordsComeFromThisPython) {
  for (const char* w : {"False", "None", "True", "and", "as", "assert", "async", "await", "break",
                        "class", "continue", "def", "del", "elif", "else", "except", "finally",
                        "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal",
                        "not", "or", "pass", "raise", "return", "try", "while", "with", "yield"})
    EXPECT_TRUE(IsKeyword(std::string_view(w))) << w;
  // Matching is by whole word and exact case. `match`, `case` and `_` must stay out for the soft
  // keyword rows to give b.
  for (const char* w : {"print", "match", "case", "_", "self", "Def", "iff", "i", ""})
    EXPECT_FALSE(IsKeyword(std::string_view(w))) << w;
  EXPECT_STRNE(KeywordSourceVersion(), "");
}

}  // namespace
}  // namespace kx::style
