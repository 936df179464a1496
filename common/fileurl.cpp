/*
 * Converts between paths and file URLs for narrow and UTF-16 text with one set of templates, which
 * the public overloads at the end instantiate. Towards a URL it is plain text assembly with no
 * escaping. Towards a path, the scheme and slashes are sorted out first, then Decode resolves the
 * escapes, and the Windows form finally fixes separators and the drive mark. Decode gathers
 * neighbouring escapes into bytes, reads those as UTF-8 and appends code points in the target
 * encoding, which keeps both widths in agreement.
 */
#include "common/fileurl.h"

#include <cstdint>
#include <vector>

#include "common/text.h"

namespace kx {
namespace {

template <class C>
using View = std::basic_string_view<C>;
template <class C>
using Str = std::basic_string<C>;

// Widens char by char, which is right for ASCII literals but not for UTF-8 text.
template <class C>
Str<C> Ascii(std::string_view s) {
  return Str<C>(s.begin(), s.end());
}

template <class C>
bool StartsWithAscii(View<C> s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(s[i]) != C(AsciiLower(prefix[i]))) return false;
  return true;
}

template <class C>
int HexValue(C c) {
  if (c >= C('0') && c <= C('9')) return int(c - C('0'));
  if (c >= C('a') && c <= C('f')) return int(c - C('a')) + 10;
  if (c >= C('A') && c <= C('F')) return int(c - C('A')) + 10;
  return -1;
}

// The byte of an escape at s[i] ("%XX"), or -1 when there is none there.
template <class C>
int EscapeAt(View<C> s, std::size_t i) {
  // Both digits must lie inside the text, so "%4" at the end is no escape. The caller guarantees
  // that i is in range.
  if (s[i] != C('%') || i + 2 >= s.size()) return -1;
  const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
  if (hi < 0 || lo < 0) return -1;
  const int b = hi * 16 + lo;
  return b == 0 ? -1 : b;
}

// Takes code points up to U+10FFFF. U+00E9 needs two bytes: 0xC0 | 3 and 0x80 | 0x29, giving C3
// A9.
void AppendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out += char16_t(cp);
  } else {
    // Above the 16-bit range the 20 remaining bits are split over a surrogate pair: U+1F600 leaves
    // 0xF600, giving D83D and DE00.
    cp -= 0x10000;
    out += char16_t(0xD800 + (cp >> 10));
    out += char16_t(0xDC00 + (cp & 0x3FF));
  }
}

// Length of the well-formed UTF-8 sequence at b[i] and its code point, or 0.
std::size_t Utf8SequenceAt(const std::vector<std::uint8_t>& b, std::size_t i,
                           std::uint32_t* cp) {
  // Lead bytes 80 to C1 and F5 to FF fall through to 0: they are continuation bytes, overlong
  // forms or beyond Unicode.
  const std::uint8_t lead = b[i];
  std::size_t n;
  std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    *cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    *cp = lead & 0x0F;
    // A smaller second byte would be an overlong form of a code point below U+0800.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    *cp = lead & 0x07;
    // Likewise overlong below U+10000; the F4 bound keeps the result at or below U+10FFFF.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the run counts as malformed.
  if (i + n > b.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const std::uint8_t c = b[i + k];
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
    *cp = (*cp << 6) | (c & 0x3F);
  }
  return n;
}

template <class C>
Str<C> Decode(View<C> s) {
  Str<C> out;
  out.reserve(s.size());
  // Bytes of neighbouring escapes, collected because one character may need several: %C3%A9
  // becomes C3 A9 and then U+00E9. An unescaped character ends the run, so raw text never joins an
  // escaped sequence.
  std::vector<std::uint8_t> run;
  std::size_t i = 0;
  while (i < s.size()) {
    if (EscapeAt(s, i) < 0) {
      out += s[i++];
      continue;
    }
    run.clear();
    int b;
    while (i < s.size() && (b = EscapeAt(s, i)) >= 0) {
      run.push_back(std::uint8_t(b));
      i += 3;
    }
    for (std::size_t k = 0; k < run.size();) {
      std::uint32_t cp;
      const std::size_t n = Utf8SequenceAt(run, k, &cp);
      if (n == 0) {
        AppendCodePoint(out, run[k]);  // a stray byte stands for the character of that code
        // Moves on by a single byte, so the rest gets its own chance: %E9%41 gives U+00E9 and then
        // "A".
        ++k;
      } else {
        AppendCodePoint(out, cp);
        k += n;
      }
    }
  }
  return out;
}

template <class C>
void ReplaceChar(Str<C>& s, C from, C to) {
  for (C& c : s)
    if (c == from) c = to;
}

template <class C>
Str<C> ToUrl(View<C> path, PathStyle style) {
  if (style == PathStyle::Posix) {
    // An absolute path brings the third slash itself; a relative or empty one gets it from the
    // prefix.
    Str<C> r = Ascii<C>(!path.empty() && path[0] == C('/') ? "file://" : "file:///");
    r.append(path);
    return r;
  }
  Str<C> r = Ascii<C>("file:///");
  r.append(path);
  ReplaceChar(r, C('\\'), C('/'));
  return r;
}

template <class C>
Str<C> Prefixed(View<C> path, PathStyle style) {
  if (style == PathStyle::Posix) return ToUrl(path, style);
  Str<C> r = Ascii<C>("file:///");
  r.append(path);
  return r;
}

template <class C>
bool HasScheme(View<C> s) {
  return s.size() >= 5 && StartsWithAscii(s, "file") && (s[4] == C(':') || s[4] == C('|'));
}

template <class C>
bool StartsWithDrive(View<C> s) {
  return s.size() >= 2 && AsciiLower(s[0]) >= C('a') && AsciiLower(s[0]) <= C('z') &&
         (s[1] == C(':') || s[1] == C('|'));
}

template <class C>
Str<C> WindowsPath(View<C> url) {
  Str<C> t;
  if (HasScheme(url)) {
    // Drops "file" and the ":" or "|" after it. The tests below go from the most slashes to the
    // fewest, because "//" would also match the longer forms.
    const View<C> rest = url.substr(5);
    if (StartsWithAscii(rest, "////")) {
      // A network name; file://///host/x (what a \\host\x path turns into) too.
      std::size_t k = 4;
      while (k < rest.size() && rest[k] == C('/')) ++k;
      t = Ascii<C>("\\\\");
      t.append(rest.substr(k));
    } else if (StartsWithAscii(rest, "///")) {
      t = Str<C>(rest.substr(3));
    } else if (StartsWithAscii(rest, "//localhost/")) {
      // 12 is the length of "//localhost/", so the drive letter comes first in what is left.
      t = Str<C>(rest.substr(12));
    } else if (StartsWithAscii(rest, "//")) {
      t = Ascii<C>("\\\\");
      t.append(rest.substr(2));
    } else if (StartsWithAscii(rest, "/") && StartsWithDrive(rest.substr(1))) {
      // The slash goes only before a drive: /C:/x gives C:/x, while /x keeps it and stays rooted.
      t = Str<C>(rest.substr(1));
    } else {
      t = Str<C>(rest);
    }
  } else {
    t = Str<C>(url);
  }
  // Decoding comes before the two replacements, so an escaped slash (%2F) or bar (%7C) is
  // converted like a literal one.
  t = Decode<C>(t);
  ReplaceChar(t, C('/'), C('\\'));
  const std::size_t second = FirstCharLength(View<C>(t));
  // Turns C|\x.py into C:\x.py. The position comes from FirstCharLength, not a fixed index 1.
  if (second < t.size() && t[second] == C('|')) t[second] = C(':');
  return t;
}

template <class C>
Str<C> PosixPath(View<C> url) {
  if (!HasScheme(url)) return Str<C>(url);
  const View<C> rest = url.substr(5);
  Str<C> t;
  if (StartsWithAscii(rest, "///")) {
    // Skips two of the three slashes; the third is the root of the path.
    t = Str<C>(rest.substr(2));
  } else if (StartsWithAscii(rest, "//localhost/")) {
    // 11 is the length of "//localhost" without its last slash, which stays as the root.
    t = Str<C>(rest.substr(11));
  } else {
    t = Str<C>(rest);  // //host/x keeps the host; file:/x and file:x lose only the scheme
  }
  return Decode<C>(t);
}

}  // namespace

std::string PathToFileUrl(std::string_view path, PathStyle style) { return ToUrl(path, style); }
std::u16string PathToFileUrl(std::u16string_view path, PathStyle style) {
  return ToUrl(path, style);
}

std::string PrefixFileUrl(std::string_view path, PathStyle style) { return Prefixed(path, style); }
std::u16string PrefixFileUrl(std::u16string_view path, PathStyle style) {
  return Prefixed(path, style);
}

std::string FileUrlToPath(std::string_view url, PathStyle style) {
  return style == PathStyle::Windows ? WindowsPath(url) : PosixPath(url);
}
std::u16string FileUrlToPath(std::u16string_view url, PathStyle style) {
  return style == PathStyle::Windows ? WindowsPath(url) : PosixPath(url);
}

std::string PercentDecode(std::string_view text) { return Decode(text); }
std::u16string PercentDecode(std::u16string_view text) { return Decode(text); }

}  // namespace kx
