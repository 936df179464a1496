/*
 * Allocates and measures length-prefixed strings whose pointer addresses the characters, with the
 * byte count just in front. Allocation funnels into AllocBytes, and freeing and measuring step
 * back over the prefix through Base, so both need a pointer that was made here.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/win/codepage.h"

namespace {

// Layout: [DWORD byte count][bytes...][two NUL bytes]. One extra NUL byte keeps an
// odd byte count terminated by a whole NUL character too.
constexpr std::size_t kPrefix = sizeof(DWORD);
// The margin of 16 leaves room for the 4-byte prefix and 3 trailing zeros without overflow, even
// where size_t has 32 bits.
constexpr UINT kMaxBytes = std::numeric_limits<UINT>::max() - 16;

char* Base(BSTR b) { return reinterpret_cast<char*>(b) - kPrefix; }

BSTR AllocBytes(const void* data, UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  char* base = static_cast<char*>(std::malloc(kPrefix + std::size_t(bytes) + 3));
  if (!base) return nullptr;
  DWORD count = bytes;
  std::memcpy(base, &count, kPrefix);
  char* chars = base + kPrefix;
  if (data) std::memcpy(chars, data, bytes);
  else std::memset(chars, 0, bytes);
  // With 3 bytes of data, the first zero completes the second character and the other two form the
  // terminator.
  std::memset(chars + bytes, 0, 3);
  return reinterpret_cast<BSTR>(chars);
}

UINT Length(const OLECHAR* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return static_cast<UINT>(n);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, Length(psz));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT len) {
  // Compared before multiplying, since 0x80000000 characters times 2 would wrap to 0 in a UINT.
  if (len > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(pch, len * UINT(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  // A null psz yields an allocated empty string here, whereas SysAllocString returns null for it.
  return SysReAllocStringLen(pbstr, psz, psz ? Length(psz) : 0);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  // Allocate first: psz may point into *pbstr.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(Base(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  DWORD count;
  std::memcpy(&count, Base(bstr), kPrefix);
  return count;
}

// Rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / UINT(sizeof(OLECHAR)); }

namespace kx::com {

BSTR AllocBstr(std::u16string_view s) {
  // Tested at full width, because the cast to UINT below would silently cut a larger size.
  if (s.size() > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

BSTR AllocBstrFromUtf8(std::string_view utf8) { return AllocBstr(win::Utf8ToUtf16(utf8)); }

std::string BstrToUtf8(const OLECHAR* b) { return win::Utf16ToUtf8(BstrView(b)); }

BSTR CopyBstr(const OLECHAR* b) {
  if (!b) return nullptr;
  BSTR src = const_cast<BSTR>(b);
  return SysAllocStringByteLen(reinterpret_cast<const char*>(src), SysStringByteLen(src));
}

}  // namespace kx::com
