/*
 * Implements each text helper once as a template over the character type and exposes it through
 * thin narrow and wide overloads, so both forms follow the same rules. Comparison and the prefix
 * and suffix tests go through Compare, trimming through TrimBy, and splitting through SplitBy or
 * Halves. Trimming and Halves return views into the caller's text, which must outlive them; the
 * other text results are new strings. Code page conversion is handed to the platform layer.
 */
#include "common/text.h"

#include <algorithm>

#include "platform/win/codepage.h"

namespace kx {
namespace {

template <class C>
using View = std::basic_string_view<C>;
template <class C>
using Str = std::basic_string<C>;

template <class C>
Str<C> MapChars(View<C> s, C (*f)(C)) {
  Str<C> r(s);
  for (C& c : r) c = f(c);
  return r;
}

// Orders by the first differing folded character, then by length: "Ab" against "abc" matches for
// two characters and gives -1.
template <class C>
int Compare(View<C> a, View<C> b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The unsigned cast makes UTF-8 bytes from 0x80 up sort after ASCII, even where char is
    // signed.
    const auto x = static_cast<std::make_unsigned_t<C>>(AsciiLower(a[i]));
    const auto y = static_cast<std::make_unsigned_t<C>>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <class C>
bool IsBlank(C c) {
  return c == C(' ') || c == C('\t');
}

// The range from \t to \r is contiguous in ASCII and also covers \n, \v and \f.
template <class C>
bool IsSpace(C c) {
  return c == C(' ') || (c >= C('\t') && c <= C('\r'));
}

// The end never moves below b, so text made up wholly of matching characters yields an empty view.
template <class C, class Pred>
View<C> TrimBy(View<C> s, Pred pred) {
  std::size_t b = 0, e = s.size();
  while (b < e && pred(s[b])) ++b;
  while (e > b && pred(s[e - 1])) --e;
  return s.substr(b, e - b);
}

template <class C>
std::vector<Str<C>> SplitBy(View<C> s, C sep, bool keep_empty) {
  std::vector<Str<C>> out;
  std::size_t start = 0;
  for (;;) {
    // After a trailing separator start equals s.size(), where find fails and substr still gives a
    // valid empty piece: "a;" yields "a" and "" when empty pieces are kept.
    const std::size_t pos = s.find(sep, start);
    const View<C> piece = s.substr(start, pos == View<C>::npos ? View<C>::npos : pos - start);
    if (keep_empty || !piece.empty()) out.emplace_back(piece);
    if (pos == View<C>::npos) break;
    start = pos + 1;
  }
  return out;
}

template <class C>
SplitHalves<C> Halves(View<C> s, C sep) {
  const std::size_t pos = s.find(sep);
  if (pos == View<C>::npos) return {s, View<C>(), false};
  return {s.substr(0, pos), s.substr(pos + 1), true};
}

template <class C>
Str<C> Replace(View<C> s, View<C> from, View<C> to) {
  // An empty pattern would be found at start each time without advancing it, so the loop would not
  // end.
  if (from.empty()) return Str<C>(s);
  Str<C> r;
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = s.find(from, start);
    if (pos == View<C>::npos) break;
    r.append(s.substr(start, pos - start));
    r.append(to);
    // The search resumes behind the match in the source, so inserted text is not searched again
    // and `to` may contain `from`. Replacing "aa" by "b" in "aaa" gives "ba".
    start = pos + from.size();
  }
  r.append(s.substr(start));
  return r;
}

}  // namespace

std::u16string AnsiToWide(std::string_view ansi) { return win::Utf8ToUtf16(ansi); }
std::string WideToAnsi(std::u16string_view wide) { return win::Utf16ToUtf8(wide); }

std::size_t FirstCharLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto lead = static_cast<unsigned char>(s[0]);
  // Bytes that cannot lead a sequence, such as continuation bytes, 0xC0, 0xC1 and 0xF5 upwards,
  // fall to 1. The bytes E2 82 AC give 3, while E2 82 alone gives 1 because the text ends too
  // soon.
  const std::size_t n = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 1;
  // Only a well-formed sequence counts as one character; a broken one is one byte.
  if (n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return n;
}
std::size_t FirstCharLength(std::u16string_view s) {
  if (s.empty()) return 0;
  // Only a high surrogate followed by a low one makes a pair; a lone or reversed surrogate counts
  // as one unit.
  if (s.size() >= 2 && s[0] >= 0xD800 && s[0] <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF)
    return 2;
  return 1;
}

// The explicit char makes the function pointer select the single-character AsciiLower from its
// overloads.
std::string AsciiLower(std::string_view s) { return MapChars<char>(s, &AsciiLower); }
std::u16string AsciiLower(std::u16string_view s) { return MapChars<char16_t>(s, &AsciiLower); }
std::string AsciiUpper(std::string_view s) { return MapChars<char>(s, &AsciiUpper); }
std::u16string AsciiUpper(std::u16string_view s) { return MapChars<char16_t>(s, &AsciiUpper); }

int CompareIgnoreCase(std::string_view a, std::string_view b) { return Compare(a, b); }
int CompareIgnoreCase(std::u16string_view a, std::u16string_view b) { return Compare(a, b); }
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Compare(a, b) == 0;
}
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && Compare(a, b) == 0;
}
bool StartsWithIgnoreCase(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && Compare(s.substr(0, p.size()), p) == 0;
}
bool StartsWithIgnoreCase(std::u16string_view s, std::u16string_view p) {
  return s.size() >= p.size() && Compare(s.substr(0, p.size()), p) == 0;
}
bool EndsWithIgnoreCase(std::string_view s, std::string_view x) {
  // The size test must come first: with a longer suffix the subtraction would wrap and substr
  // would throw. For "App.PY" and ".py" the tail starts at 3 and matches; an empty suffix matches
  // any text.
  return s.size() >= x.size() && Compare(s.substr(s.size() - x.size()), x) == 0;
}
bool EndsWithIgnoreCase(std::u16string_view s, std::u16string_view x) {
  return s.size() >= x.size() && Compare(s.substr(s.size() - x.size()), x) == 0;
}

std::string_view TrimBlanks(std::string_view s) { return TrimBy(s, IsBlank<char>); }
std::u16string_view TrimBlanks(std::u16string_view s) { return TrimBy(s, IsBlank<char16_t>); }
std::string_view Trim(std::string_view s) { return TrimBy(s, IsSpace<char>); }
std::u16string_view Trim(std::u16string_view s) { return TrimBy(s, IsSpace<char16_t>); }

std::vector<std::string> Split(std::string_view s, char sep) { return SplitBy(s, sep, true); }
std::vector<std::u16string> Split(std::u16string_view s, char16_t sep) {
  return SplitBy(s, sep, true);
}
std::vector<std::string> SplitNonEmpty(std::string_view s, char sep) {
  return SplitBy(s, sep, false);
}
std::vector<std::u16string> SplitNonEmpty(std::u16string_view s, char16_t sep) {
  return SplitBy(s, sep, false);
}

SplitHalves<char> SplitAtFirst(std::string_view s, char sep) { return Halves(s, sep); }
SplitHalves<char16_t> SplitAtFirst(std::u16string_view s, char16_t sep) {
  return Halves(s, sep);
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  return Replace(s, from, to);
}
std::u16string ReplaceAll(std::u16string_view s, std::u16string_view from,
                          std::u16string_view to) {
  return Replace(s, from, to);
}

}  // namespace kx
