/*
 * Converts between UTF-8 and UTF-16 in one pass, handing each stretch of ASCII to a block routine
 * and decoding the rest one character at a time. The block routines append to the caller's output
 * and return the index where they stopped, from which the main loop goes on. Malformed input never
 * stops a conversion: it yields a replacement character and the scan resumes.
 */
#include "platform/win/codepage.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>

namespace win {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D and lower ten bits 0x200 give the pair
    // D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// Runs of ASCII, most text, are converted sixteen characters at a time; both
// return the index of the first character that is not ASCII.
static std::size_t WidenAscii(const unsigned char* s, std::size_t n, std::size_t i, std::u16string& out) {
#if defined(__SSE2__)
  if (i + 16 <= n) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t at = out.size(), start = i;
    out.resize(at + (n - i));  // room for the longest run; cut back below
    char16_t* dst = out.data() + at;
    for (; i + 16 <= n; i += 16, dst += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      // A set high bit in any of the sixteen bytes leaves the whole block to the scalar loop
      // below, which still takes the ASCII in front of that byte.
      if (_mm_movemask_epi8(v)) break;
      // Interleaving with zero puts a zero high byte after each character, making little-endian
      // UTF-16 units.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(v, zero));
    }
    out.resize(at + (i - start));
  }
#endif
  for (; i < n && s[i] < 0x80; ++i) out.push_back(s[i]);
  return i;
}

static std::size_t NarrowAscii(std::u16string_view in, std::size_t i, std::string& out) {
#if defined(__SSE2__)
  for (; i + 16 <= in.size(); i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i + 8));
    // Any bit above the low seven in any character ends the run.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128())) != 0xFFFF) break;
    char narrow[16];
    // The pack saturates to 0..255, which changes nothing here because the test above let through
    // only values below 0x80.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(narrow), _mm_packus_epi16(a, b));
    out.append(narrow, 16);
  }
#endif
  for (; i < in.size() && in[i] < 0x80; ++i) out.push_back(static_cast<char>(in[i]));
  return i;
}

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // No input byte yields more than one UTF-16 unit, so this reservation is enough for the whole
  // output, including the temporary resize in WidenAscii.
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      // Runs of ASCII, most text, are copied in one step.
      i = WidenAscii(s, n, i, out);
      continue;
    }
    // Sequence length and the allowed range of the second byte (which rules out
    // overlong forms, surrogates and values above U+10FFFF, per Unicode table 3-7).
    int len;
    // Only the second byte has a narrowed range. In E0 80 80 the lower bound is A0, so E0 fails
    // alone and each 80 is then replaced as a bad lead byte, three replacements in all.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; }
    else if (b == 0xE0) { len = 3; lo = 0xA0; c = b & 0x0F; }
    else if (b == 0xED) { len = 3; hi = 0x9F; c = b & 0x0F; }
    else if (b >= 0xE1 && b <= 0xEF) { len = 3; c = b & 0x0F; }
    else if (b == 0xF0) { len = 4; lo = 0x90; c = b & 0x07; }
    else if (b >= 0xF1 && b <= 0xF3) { len = 4; c = b & 0x07; }
    else if (b == 0xF4) { len = 4; hi = 0x8F; c = b & 0x07; }
    else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < len; ++k, ++j) {
      unsigned char lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
      if (j >= n || s[j] < lower || s[j] > upper) { ok = false; break; }
      c = (c << 6) | (s[j] & 0x3F);
    }
    if (ok) {
      AppendUtf16(out, c);
    } else {
      out.push_back(kReplacement);  // the valid prefix counts as one bad subpart
    }
    // After a failure j stands on the offending byte, which is read again as a possible start: E2
    // 82 41 gives one replacement and then "A".
    i = j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] < 0x80) {
      // The less one cancels the loop's increment. The current unit is ASCII, so the returned
      // index is at least i + 1 and cannot wrap below zero.
      i = NarrowAscii(in, i, out) - 1;
      continue;
    }
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        // The reverse of AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::size_t CompleteUtf8Prefix(std::string_view bytes) {
  std::size_t n = bytes.size();
  // Three steps back are enough, as a longer sequence than four bytes does not exist. For "a" E2
  // 82 the lead byte is found at back 2 but needs 3, so the result is 1. Only lengths are checked,
  // not validity; with no lead byte in reach everything counts as complete.
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

}  // namespace win
