/*
 * Pins down the text helpers: conversion between UTF-8 and UTF-16, ASCII-only case folding and
 * comparison, trimming, splitting and replacing. What the function names call Ansi is UTF-8 in
 * these tests. Well-formed text survives the round trip, and malformed input becomes U+FFFD
 * instead of raising an error. ExpectBothForms relies on this, since it converts its inputs and
 * wide results with the same two functions.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Text, ConversionRoundTrips) {
  // The s suffix makes a std::string of three characters; a plain literal would end at the NUL.
  const std::string samples[] = {
      "", "plain", "C:\\Work\\App.py", "h\xC3\xA9llo", "\xE2\x82\xAC 5",
      "\xF0\x9F\x90\x8D snake", "a\0b"s,
  };
  for (const std::string& s : samples) {
    const std::u16string w = kx::AnsiToWide(s);
    EXPECT_EQ(kx::WideToAnsi(w), s);
  }
  EXPECT_EQ(kx::AnsiToWide("h\xC3\xA9llo"), u"h\u00E9llo");
  EXPECT_EQ(kx::AnsiToWide("\xF0\x9F\x90\x8D"), u"\U0001F40D");
  EXPECT_EQ(kx::AnsiToWide("a\0b"s), u"a\0b"s);
}

TEST(Text, BadInputBecomesReplacementCharacter) {
  // The number of replacement characters matters. A sequence cut short, such as E2 82, gives one
  // for all its bytes, while bytes that can't begin or continue a valid sequence give one each:
  // two for C0 AF, three for ED A0 80.
  const struct {
    std::string ansi;
    std::u16string wide;
  } bad_utf8[] = {
      {"\xFF", u"\uFFFD"},
      {"a\x80z", u"a\uFFFDz"},
      {"\xC3", u"\uFFFD"},               // truncated at the end
      {"\xE2\x82x", u"\uFFFDx"},         // truncated inside
      {"\xC0\xAF", u"\uFFFD\uFFFD"},     // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : bad_utf8) EXPECT_EQ(kx::AnsiToWide(c.ansi), c.wide);

  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(kx::WideToAnsi(u"\xD800"s), fffd);                 // lone high
  EXPECT_EQ(kx::WideToAnsi(u"a\xDC00z"s), "a" + fffd + "z");   // lone low
  // The first high surrogate has no partner and is replaced; the second pairs with DC00 to
  // U+10000, which is F0 90 80 80 in UTF-8.
  EXPECT_EQ(kx::WideToAnsi(u"\xD800\xD800\xDC00"s), fffd + "\xF0\x90\x80\x80");
}

// The length is in code units, bytes or 16-bit units. A malformed start counts as one, so a caller
// stepping by this length moves on through any non-empty text.
TEST(Text, FirstCharLength) {
  EXPECT_EQ(kx::FirstCharLength(""), 0u);
  EXPECT_EQ(kx::FirstCharLength("ab"), 1u);
  EXPECT_EQ(kx::FirstCharLength("\xC3\xA9x"), 2u);
  EXPECT_EQ(kx::FirstCharLength("\xF0\x9F\x90\x8D"), 4u);
  EXPECT_EQ(kx::FirstCharLength("\xE2\x82"), 1u);   // truncated: one byte
  EXPECT_EQ(kx::FirstCharLength("\xC3x"), 1u);
  EXPECT_EQ(kx::FirstCharLength(u"\U0001F40Dx"), 2u);
  EXPECT_EQ(kx::FirstCharLength(u"\xD800x"s), 1u);  // lone surrogate
}

TEST(Text, AsciiCase) {
  EXPECT_EQ(kx::AsciiLower("C:\\Work\\App.PY"), "c:\\work\\app.py");
  EXPECT_EQ(kx::AsciiUpper(u"abc\u00E9"), u"ABC\u00E9");  // only ASCII letters fold
  EXPECT_EQ(kx::AsciiLower("\xC3\x89"), "\xC3\x89");      // UTF-8 bytes untouched
  // The bracket comes right after Z and the at sign right before A, so these two catch a letter
  // range that is one too wide.
  EXPECT_EQ(kx::AsciiLower('['), '[');
  EXPECT_EQ(kx::AsciiLower(u'@'), u'@');

  EXPECT_TRUE(kx::EqualsIgnoreCase("Debug", "DEBUG"));
  EXPECT_FALSE(kx::EqualsIgnoreCase("Debug", "Debugx"));
  EXPECT_TRUE(kx::EqualsIgnoreCase(u"", u""));
  EXPECT_FALSE(kx::EqualsIgnoreCase(u"\u00E9", u"\u00C9"));
  // The result is exactly -1, 0 or 1, and a text that is the beginning of the other sorts first.
  EXPECT_EQ(kx::CompareIgnoreCase("abc", "ABD"), -1);
  EXPECT_EQ(kx::CompareIgnoreCase("ab", "AB"), 0);
  EXPECT_EQ(kx::CompareIgnoreCase("ab", "abc"), -1);
  EXPECT_EQ(kx::CompareIgnoreCase(u"b", u"A"), 1);
  // Bytes above 0x7F sort after ASCII, as unsigned values.
  EXPECT_EQ(kx::CompareIgnoreCase("\xC3", "z"), 1);

  EXPECT_TRUE(kx::StartsWithIgnoreCase("FILE:///x", "file:"));
  EXPECT_FALSE(kx::StartsWithIgnoreCase("fil", "file"));
  EXPECT_TRUE(kx::EndsWithIgnoreCase(u"Demo.PythonProj", u".pythonproj"));
  EXPECT_FALSE(kx::EndsWithIgnoreCase(u"py", u".py"));
}

TEST(Text, Trim) {
  // TrimBlanks removes only spaces and tabs and so keeps line ends, while Trim takes the other
  // ASCII white space too.
  EXPECT_EQ(kx::TrimBlanks(" \t a b \t "), "a b");
  EXPECT_EQ(kx::TrimBlanks("\na\n"), "\na\n");
  EXPECT_EQ(kx::TrimBlanks("   "), "");
  EXPECT_EQ(kx::TrimBlanks(u""), u"");
  EXPECT_EQ(kx::Trim("\r\n\t x \v\f"), "x");
  EXPECT_EQ(kx::Trim(u"\u00A0x"), u"\u00A0x");  // only ASCII white space
}

TEST(Text, Split) {
  using V = std::vector<std::string>;
  // Split gives one piece more than there are separators, so an empty text still gives one empty
  // piece. SplitNonEmpty drops the empty ones but keeps a single space.
  EXPECT_EQ(kx::Split("a;;b", ';'), (V{"a", "", "b"}));
  EXPECT_EQ(kx::Split("", ';'), (V{""}));
  EXPECT_EQ(kx::Split(";", ';'), (V{"", ""}));
  EXPECT_EQ(kx::SplitNonEmpty("\n\nC:\\k.exe\n\n\nC:\\Work\\\n \n", '\n'),
            (V{"C:\\k.exe", "C:\\Work\\", " "}));
  EXPECT_TRUE(kx::SplitNonEmpty("\n\n", '\n').empty());
  EXPECT_EQ(kx::Split(u"x|y", u'|'), (std::vector<std::u16string>{u"x", u"y"}));

  // Only the first separator cuts. The found flag tells a missing separator from one at the very
  // end, as both leave after empty.
  auto h = kx::SplitAtFirst("Debug|Win32|x", '|');
  EXPECT_TRUE(h.found);
  EXPECT_EQ(h.before, "Debug");
  EXPECT_EQ(h.after, "Win32|x");
  h = kx::SplitAtFirst("Release", '|');
  EXPECT_FALSE(h.found);
  EXPECT_EQ(h.before, "Release");
  EXPECT_EQ(h.after, "");
  auto w = kx::SplitAtFirst(u"localhost:9000:c00kie:x", u':');
  EXPECT_EQ(w.before, u"localhost");
  EXPECT_EQ(kx::SplitAtFirst(w.after, u':').after, u"c00kie:x");
}

TEST(Text, ReplaceAll) {
  EXPECT_EQ(kx::ReplaceAll("C:\\pythonproj\\Demo.pythonproj", "pythonproj", "pythonproj.bak"),
            "C:\\pythonproj.bak\\Demo.pythonproj.bak");
  // The search resumes behind each match, so "aaa" becomes "b" plus the remaining "a". Inserted
  // text is not searched again, which is why a replacement may contain the pattern, and an empty
  // pattern changes nothing.
  EXPECT_EQ(kx::ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(kx::ReplaceAll("x", "", "y"), "x");
  EXPECT_EQ(kx::ReplaceAll(u"a.b.c", u".", u"\\"), u"a\\b\\c");
  EXPECT_EQ(kx::ReplaceAll("Demo.PYTHONPROJ", "pythonproj", "z"), "Demo.PYTHONPROJ");
}

}  // namespace
