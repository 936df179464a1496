// BSTR allocation and layout, the Bstr wrapper, and UTF-8 <-> UTF-16.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/win/codepage.h"

namespace {

// Checks BSTR allocation, the owning Bstr wrapper and the UTF-8/UTF-16 conversions against exact
// lengths and bytes. Prefix reads the four bytes in front of the character pointer, so the stored
// byte count is tested without relying on SysStringLen. The tests on raw BSTRs free their strings
// by hand, while Bstr objects own theirs until Detach gives one away.
DWORD Prefix(BSTR b) {
  DWORD n;
  std::memcpy(&n, reinterpret_cast<char*>(b) - 4, 4);
  return n;
}

TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR b = SysAllocString(u"abc");
  ASSERT_TRUE(b);
  EXPECT_EQ(Prefix(b), 6u);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[3], 0);
  SysFreeString(b);

  // Embedded NULs count; the text runs to the prefix, not to the first NUL.
  const char16_t with_nul[] = {u'a', 0, u'b', 0, u'c'};
  b = SysAllocStringLen(with_nul, 5);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(kx::com::BstrView(b), std::u16string_view(with_nul, 5));
  BSTR copy = kx::com::CopyBstr(b);
  EXPECT_NE(copy, b);
  EXPECT_EQ(kx::com::BstrView(copy), kx::com::BstrView(b));
  SysFreeString(copy);
  SysFreeString(b);

  // An odd byte count is kept exactly and still NUL-terminated as characters.
  b = SysAllocStringByteLen("xyz", 3);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  // Three bytes hold one whole 16-bit character: 3 / 2 rounds down to 1.
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(reinterpret_cast<char*>(b)[3], 0);
  // b[2] covers bytes 4 and 5, so the zero fill has to reach past the odd byte 3.
  EXPECT_EQ(b[2], 0);
  SysFreeString(b);

  // Null pointers: no string, length 0, freeing is harmless.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  b = SysAllocStringLen(nullptr, 4);  // room for four characters, zeroed
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(b[0], 0);
  SysFreeString(b);
  // 0xFFFFFFF0 characters need 0x1FFFFFFE0 bytes, more than the 32-bit prefix can hold, so the
  // call must fail before it reads the one-character source.
  EXPECT_EQ(SysAllocStringLen(u"x", 0xFFFFFFF0u), nullptr);
}

TEST(Bstr, ReallocMayReadItsOwnText) {
  BSTR b = SysAllocString(u"hello world");
  // The source points into the string being replaced, so the old block must stay readable until
  // its text has been copied.
  ASSERT_TRUE(SysReAllocString(&b, b + 6));
  EXPECT_EQ(kx::com::BstrView(b), u"world");
  ASSERT_TRUE(SysReAllocStringLen(&b, b, 3));
  EXPECT_EQ(kx::com::BstrView(b), u"wor");
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  SysFreeString(b);
}

TEST(Bstr, WrapperOwnsAndConverts) {
  // The literal is split before "e" because a hex escape takes in every hex digit that follows it.
  kx::com::Bstr a = kx::com::Bstr::FromUtf8("gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  EXPECT_EQ(a.View(), u"grüße 😀");
  // Six characters up to the space plus a surrogate pair for the emoji make 8 UTF-16 units.
  EXPECT_EQ(a.Length(), 8u);
  EXPECT_EQ(a.ToUtf8(), "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  kx::com::Bstr b = a;
  EXPECT_NE(b.Get(), a.Get());
  EXPECT_TRUE(a == b);
  // Put empties the wrapper and exposes its slot; what is stored there then belongs to b.
  BSTR* slot = b.Put();
  EXPECT_EQ(*slot, nullptr);
  *slot = SysAllocString(u"new");
  EXPECT_EQ(b.View(), u"new");
  // Detach passes ownership to raw, which is why it is freed by hand below.
  BSTR raw = b.Detach();
  EXPECT_TRUE(b.Empty());
  SysFreeString(raw);
  kx::com::Bstr empty;
  EXPECT_EQ(empty.ToUtf8(), "");
}

struct Utf8Case {
  const char* name;
  std::string in;
  std::u16string out;
};

TEST(Codepage, Utf8ToUtf16ReplacesEachBadSubpart) {
  // One U+FFFD stands for each longest prefix that could still have become valid. E2 82 before "z"
  // is such a prefix and gives one; in E0 80 AF the 80 may not follow E0, so each of the three
  // bytes gives its own.
  const Utf8Case cases[] = {
      {"ascii", "plain", u"plain"},
      {"two three four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"é€😀"},
      {"lone continuation", "a\x80" "b", u"a\uFFFDb"},
      {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ascii", "\xE2\x82z", u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xFE\xFF", u"\uFFFD\uFFFD"},
      {"embedded NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"max scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(win::Utf8ToUtf16(c.in), c.out) << c.name;
}

TEST(Codepage, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  EXPECT_EQ(win::Utf16ToUtf8(u"é€😀"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const char16_t lone_high[] = {u'a', 0xD83D, u'b'};
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string_view(lone_high, 3)), "a\xEF\xBF\xBD" "b");
  const char16_t lone_low[] = {0xDE00};
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string_view(lone_low, 1)), "\xEF\xBF\xBD");
  const char16_t high_at_end[] = {u'x', 0xD800};
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string_view(high_at_end, 2)), "x\xEF\xBF\xBD");
  // Every byte sequence survives a round trip through UTF-16 as valid UTF-8.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string back = win::Utf16ToUtf8(win::Utf8ToUtf16(all));
  EXPECT_EQ(win::Utf8ToUtf16(back), win::Utf8ToUtf16(all));
  // Bytes 0 to 127 are ASCII and map one to one, so this part must come back unchanged.
  EXPECT_EQ(back.substr(0, 128), all.substr(0, 128));
}

}  // namespace
