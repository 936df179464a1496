/*
 * Parses the text by hand and gives it back untouched as soon as it proves not to be a decimal
 * integer that fits.
 */
#include "debughost/properties/value_text.h"

#include <cstdint>
#include <cstdio>

namespace debughost {

std::u16string ValueForRadix(std::u16string_view value, DWORD radix) {
  if (radix != 16) return std::u16string(value);
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) negative = value[i++] == u'-';
  if (i == value.size()) return std::u16string(value);
  std::int64_t magnitude = 0;
  for (; i < value.size(); ++i) {
    char16_t c = value[i];
    if (c < u'0' || c > u'9') return std::u16string(value);
    magnitude = magnitude * 10 + (c - u'0');
    // Checked after each digit, so the 64-bit magnitude cannot overflow however long the text is:
    // "4294967295" passes, "4294967296" is returned as it came.
    if (magnitude > 0xFFFFFFFFll) return std::u16string(value);
  }
  std::int64_t v = negative ? -magnitude : magnitude;
  if (v < INT32_MIN) return std::u16string(value);
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(static_cast<std::uint32_t>(v)));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace debughost
