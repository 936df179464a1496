// The pattern dialect of the language service, rule by rule.
#include <gtest/gtest.h>

#include "langsvc/pattern.h"
#include "platform/win/codepage.h"

namespace {

using kx::langsvc::Pattern;

// The captures of the first match, as text; nothing when there is no match.
std::optional<std::vector<std::string>> Match(const char* pattern, const std::u16string& line) {
  // A pattern that can't be compiled throws here, before any search. An empty list means a match
  // without captures and is not the same as no match, which gives nullopt.
  auto m = Pattern(pattern).Search(line);
  if (!m) return std::nullopt;
  std::vector<std::string> out;
  // start and length count UTF-16 units of the line, so the text is cut out before it is converted
  // to UTF-8.
  for (const auto& c : *m) out.push_back(win::Utf16ToUtf8(line.substr(c.start, c.length)));
  return out;
}

TEST(PatternDialect, EachRuleOfTheDialect) {
  using C = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* pattern;
    std::u16string line;
    // C{} expects a match that captures nothing, std::nullopt no match at all. In "{a{b}}c" the
    // outer brace opens first, so the captures of "xabc" are "ab" and then "b".
    std::optional<C> captures;
  } cases[] = {
      {"braces capture, numbered by opening brace", "{a{b}}c", u"xabc", C{"ab", "b"}},
      {"parentheses group without capturing", "(ab)+{c}", u"ababc", C{"c"}},
      {"\\b is one space or tab", "a\\bb", u"a\tb", C{}},
      {"\\b is not two", "^a\\bb$", u"a  b", std::nullopt},
      {"\\w is a run of letters", "{\\w}", u"12abc3", C{"abc"}},
      {"\\a is a letter or digit", "{\\a\\a}", u"-x1-", C{"x1"}},
      {"\\d is a digit", "{\\d}", u"ab7", C{"7"}},
      {"\\h is a hex digit", "{\\h+}", u"xyzF0a", C{"F0a"}},
      {"\\c is a letter", "{\\c}", u"12z", C{"z"}},
      {"\\z is a run of digits", "{\\z}", u"a123b", C{"123"}},
      {"\\q is a quoted string", "{\\q}", u"x = 'it' + \"s\"", C{"'it'"}},
      {"\\t is a tab, also inside brackets", "a[\\t]b\\tc", u"a\tb\tc", C{}},
      {"a backslash in brackets makes the character literal", "{[^ \\#]+}", u"ab#c", C{"ab"}},
      {"an escaped bracket is literal", "{[\\]x]+}", u"a]x]", C{"]x]"}},
      {"+? is lazy", "{a+?}", u"aaa", C{"a"}},
      {"*? is lazy", "x{.*?}y", u"x12y34y", C{"12"}},
      {"case-sensitive", "Import", u"import", std::nullopt},
      {"leftmost", "{o.}", u"foo bor", C{"oo"}},
      {"the import pattern", "^[ \t]*import[ \t]+{[^ \t#]+}[ \t]*(#.*)?$", u"import os # c", C{"os"}},
      {"the from pattern", "^[ \t]*from[ \t]+{[^ \t]+?}[ \t]+import[ \t]+[^ \\#].*$", u"from a.b import c",
       C{"a.b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Match(c.pattern, c.line), c.captures);
  }
}

TEST(PatternDialect, UnbalancedPatternsAreRefused) {
  // An opener without its end, an end without its opener, and a backslash with nothing after it.
  for (const char* bad : {"{a", "a}", "(a", "a)", "[ab", "a\\"}) {
    SCOPED_TRACE(bad);
    // The braces matter: Pattern(bad) as a statement would declare a variable named bad and never
    // compile the string.
    EXPECT_THROW(Pattern{bad}, std::invalid_argument);
  }
}

}  // namespace
