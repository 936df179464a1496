/*
 * Checks the conversions between paths and file: URLs with tables of input and expected text, in
 * Windows and in Posix style. Most rows run through ExpectBothForms, so each covers the narrow and
 * the wide overload. Going to a URL only adds the prefix and, in PathToFileUrl, turns Windows
 * backslashes round; nothing is escaped. Coming back strips the prefix and decodes escapes, with
 * PercentDecode tested on its own at the end.
 */
#include "common/fileurl.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/common/both_forms.h"

namespace {

using kx::PathStyle;
using kxtest::ExpectBothForms;
// Constants at namespace scope can be used inside the lambdas without a capture.
constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

struct Case {
  const char* in;
  const char* want;
};

TEST(FileUrl, PathToUrl) {
  const Case windows[] = {
      {"C:\\Work\\App.py", "file:///C:/Work/App.py"},
      {"C:/Work/App.py", "file:///C:/Work/App.py"},
      {"\\\\srv\\share\\a.py", "file://///srv/share/a.py"},
      {"C:\\My Work\\100%.py", "file:///C:/My Work/100%.py"},  // nothing escaped
      {"", "file:///"},
  };
  for (const Case& c : windows)
    ExpectBothForms([](auto p) { return kx::PathToFileUrl(p, W); }, c.in, c.want);

  const Case posix[] = {
      {"/tmp/a.py", "file:///tmp/a.py"},
      {"/home/u/My Work/a\\b.py", "file:///home/u/My Work/a\\b.py"},
      {"//srv/x", "file:////srv/x"},
      {"rel/a.py", "file:///rel/a.py"},
      {"", "file:///"},
  };
  for (const Case& c : posix)
    ExpectBothForms([](auto p) { return kx::PathToFileUrl(p, P); }, c.in, c.want);
}

// Unlike PathToFileUrl, this leaves the backslashes of a Windows path as they are.
TEST(FileUrl, PrefixOnly) {
  ExpectBothForms([](auto p) { return kx::PrefixFileUrl(p, W); }, "C:\\Work\\out\\app.py",
                  "file:///C:\\Work\\out\\app.py");
  ExpectBothForms([](auto p) { return kx::PrefixFileUrl(p, P); }, "/w/out/app.py",
                  "file:///w/out/app.py");
}

// The slashes after file: decide the result. With none, one or three before a drive they are
// dropped; four or five, or a host other than localhost, give a \\host path. A bar may stand for
// the colon after "file" and after the drive letter.
TEST(FileUrl, UrlToPathWindows) {
  const Case cases[] = {
      {"file:///C:/My%20Work/app.py", "C:\\My Work\\app.py"},
      {"C:\\Work\\app.py", "C:\\Work\\app.py"},
      {"C:\\Work\\profile\\file.py", "C:\\Work\\profile\\file.py"},
      {"file|///C|/x.py", "C:\\x.py"},
      {"file:////srv/share/a.py", "\\\\srv\\share\\a.py"},
      {"file|////srv/x", "\\\\srv\\x"},
      {"file://///srv/x", "\\\\srv\\x"},
      {"file://localhost/C:/x.py", "C:\\x.py"},
      {"file://LOCALHOST/C|/x.py", "C:\\x.py"},
      {"file://srv/share/a.py", "\\\\srv\\share\\a.py"},
      {"file:C:/x.py", "C:\\x.py"},
      {"file:/C:/x.py", "C:\\x.py"},
      {"FILE:///C:/x.py", "C:\\x.py"},
      {"filename.py", "filename.py"},  // starts with "file" but is no URL
      {"file", "file"},
      {"file:", ""},
      {"C:/a/b.py", "C:\\a\\b.py"},
      {"C|\\x", "C:\\x"},
      {"\xC3\xA9|x", "\xC3\xA9:x"},  // the second character, not the second byte
      {"C:\\a%20b", "C:\\a b"},  // plain paths are decoded too
      {"file:///C:/a%2Fb%5cc", "C:\\a\\b\\c"},
      {"", ""},
  };
  for (const Case& c : cases)
    ExpectBothForms([](auto u) { return kx::FileUrlToPath(u, W); }, c.in, c.want);
}

// Only a text taken for a file: URL is decoded here, whereas Windows style decodes plain paths as
// well. Four slashes keep two of them, and a foreign host becomes //srv.
TEST(FileUrl, UrlToPathPosix) {
  const Case cases[] = {
      {"file:///tmp/a.py", "/tmp/a.py"},
      {"file:///home/a/My%20Work/x.py", "/home/a/My Work/x.py"},
      {"file|///tmp/a.py", "/tmp/a.py"},
      {"FILE:///tmp/a.py", "/tmp/a.py"},
      {"file://localhost/tmp/a.py", "/tmp/a.py"},
      {"file:////srv/x", "//srv/x"},
      {"file://srv/x", "//srv/x"},
      {"file:/tmp/a.py", "/tmp/a.py"},
      {"file:a.py", "a.py"},
      {"/tmp/100%25.py", "/tmp/100%25.py"},  // plain paths pass unchanged
      {"/home/a\\b.py", "/home/a\\b.py"},
      {"C:\\Work\\app.py", "C:\\Work\\app.py"},
      {"filename.py", "filename.py"},
      {"", ""},
  };
  for (const Case& c : cases)
    ExpectBothForms([](auto u) { return kx::FileUrlToPath(u, P); }, c.in, c.want);
}

TEST(FileUrl, RoundTrip) {
  const struct {
    PathStyle style;
    const char* path;
  } cases[] = {
      {W, "C:\\Work\\App.py"}, {W, "\\\\srv\\share\\a.py"}, {W, "C:\\My Work\\K\xC3\xA4se.py"},
      {P, "/tmp/a.py"},        {P, "//srv/x"},              {P, "/home/u/My Work/a\\b.py"},
  };
  // The paths hold no %XX, since PathToFileUrl would write it unescaped and FileUrlToPath would
  // then decode it.
  for (const auto& c : cases) {
    EXPECT_EQ(kx::FileUrlToPath(kx::PathToFileUrl(c.path, c.style), c.style), c.path);
    const std::u16string w = kx::AnsiToWide(c.path);
    EXPECT_EQ(kx::FileUrlToPath(kx::PathToFileUrl(w, c.style), c.style), w);
  }
}

// A percent sign without two hex digits behind it stays, so "%%41" keeps the first sign and
// decodes the rest to "%A". Escaped bytes that form no valid UTF-8 are taken one by one as code
// points: %ED%A0%80 would be a surrogate, so it gives U+00ED, U+00A0 and U+0080.
TEST(FileUrl, PercentDecode) {
  const Case cases[] = {
      {"%41%42", "AB"},
      {"a%2fb", "a/b"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"x%4", "x%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"%C3%A9", "\xC3\xA9"},          // UTF-8 run
      {"%E9t%E9", "\xC3\xA9t\xC3\xA9"},  // stray bytes stand for U+00E9
      {"%C3%A9%FF", "\xC3\xA9\xC3\xBF"},
      {"%F0%9F%90%8D", "\xF0\x9F\x90\x8D"},
      {"%ED%A0%80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // no surrogates through escapes
      {"a%00b", "a%00b"},                        // NUL stays escaped
      {"\xC3\xA9%20", "\xC3\xA9 "},
      {"", ""},
  };
  for (const Case& c : cases)
    ExpectBothForms([](auto s) { return kx::PercentDecode(s); }, c.in, c.want);
}

TEST(FileUrl, DecodedTextIsValidUnicode) {
  // Every escaped byte sequence comes out as well-formed text in both forms.
  for (int b = 1; b < 256; ++b) {
    char esc[8];
    // For b = 0xC3 this writes "%C3%80", a complete character; for 0xE2 it writes "%E2%80", a
    // sequence cut short. The loop starts at 1 because an escaped NUL is not decoded.
    std::snprintf(esc, sizeof esc, "%%%02X%%80", b);
    const std::string narrow = kx::PercentDecode(esc);
    // Malformed bytes would turn into U+FFFD on the way to UTF-16 and come back changed, so an
    // equal text was well formed.
    EXPECT_EQ(kx::WideToAnsi(kx::AnsiToWide(narrow)), narrow) << esc;
    EXPECT_EQ(kx::AnsiToWide(narrow), kx::PercentDecode(kx::AnsiToWide(esc))) << esc;
  }
}

}  // namespace
