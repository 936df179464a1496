/*
 * Converts text between UTF-16 and wchar_t strings with one code point per element.
 */
#include "requester/wide_text.h"

namespace kx::requester {
namespace {

template <typename Sink>
void ForEachCodePoint(const std::u16string& s, Sink sink) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    sink(c);
  }
}

}  // namespace

std::wstring ToWide(const std::u16string& s) {
  std::wstring out;
  out.reserve(s.size());
  ForEachCodePoint(s, [&](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
  return out;
}

std::u16string FromWide(const wchar_t* s) {
  std::u16string out;
  if (!s) return out;
  for (; *s; ++s) {
    auto c = static_cast<char32_t>(*s);
    // Negative wchar_t values cast to large ones and are caught too. Without this limit, 0x110000
    // would yield 0xDC00 as its high half, which is a low surrogate.
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace kx::requester
