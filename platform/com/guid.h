/*
 * Defines the 16-byte GUID with comparison, hashing and conversion from text. ParseGuid collects
 * hex pairs into a byte array in text order, then builds the integer fields from it. Guid runs the
 * same parser at compile time and turns a refusal into a build error. Equality goes field by field
 * so that it works in constant expressions, while GuidHash reads the raw bytes at run time.
 */
#pragma once
// GUID in the standard 16-byte layout, with registry-form text
// ("{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}") parsed at compile time or run time.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/types.h"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
// The fields fill the 16 bytes without padding, so code that hashes or compares the raw bytes sees
// nothing but GUID data.
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

namespace kx::com {

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace detail

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
constexpr std::optional<GUID> ParseGuid(std::string_view s) {
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
    return std::nullopt;
  std::uint8_t bytes[16] = {};
  int n = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '-') { ++i; continue; }
    int hi = detail::HexDigit(s[i]), lo = detail::HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  GUID g{};
  // Shifts give the numeric value whatever the host's byte order: DC 47 EA A3 becomes 0xDC47EAA3.
  // Data4 is a byte array and keeps the text order.
  g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
            (std::uint32_t(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

// Compile-time GUID literal; a malformed text is a compile error.
consteval GUID Guid(const char* text) {
  auto g = ParseGuid(std::string_view(text));
  if (!g) throw "malformed GUID literal";
  return *g;
}

// Registry form: upper-case hex between braces.
std::string FormatGuid(const GUID& g);

struct GuidHash {
  std::size_t operator()(const GUID& g) const noexcept {
    std::uint64_t a, b;
    // Copying the two halves out avoids reading a GUID, which is only 4-byte aligned, through a
    // 64-bit pointer.
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<std::uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

}  // namespace kx::com

constexpr GUID GUID_NULL{};
