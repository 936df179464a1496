#pragma once
// BSTR: a UTF-16 string preceded by its length in bytes (4 bytes) and followed by a
// NUL character, so that it can be passed as a plain OLECHAR* and still carry
// embedded NULs. A null BSTR means the empty string to every reader here.
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/types.h"

using BSTR = OLECHAR*;

// The flat API has C linkage, so C clients and ctypes can call it by name.
extern "C" {
BSTR SysAllocString(const OLECHAR* psz);
// len characters from pch (pch may be null: the characters are zeroed).
BSTR SysAllocStringLen(const OLECHAR* pch, UINT len);
// len bytes from psz (null psz: zeroed); the byte count may be odd.
BSTR SysAllocStringByteLen(const char* psz, UINT len);
// Replace *pbstr with a new copy; TRUE on success, *pbstr untouched on failure.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);      // characters, NULs included
UINT SysStringByteLen(BSTR bstr);  // bytes
}  // extern "C"


namespace kx::com {

// The characters of a BSTR (null reads as empty).
inline std::u16string_view BstrView(const OLECHAR* b) {
  return b ? std::u16string_view(b, SysStringLen(const_cast<BSTR>(b))) : std::u16string_view();
}
// The characters of a NUL-terminated wide string that is not a BSTR (null reads as empty).
inline std::u16string_view OleStrView(const OLECHAR* s) { return s ? std::u16string_view(s) : std::u16string_view(); }
// A new BSTR with these characters (embedded NULs kept); null only when out of memory.
BSTR AllocBstr(std::u16string_view s);
BSTR AllocBstrFromUtf8(std::string_view utf8);
std::string BstrToUtf8(const OLECHAR* b);
// Duplicate keeping the exact byte length (null stays null).
BSTR CopyBstr(const OLECHAR* b);

// Owns one BSTR.
class Bstr {
 public:
  Bstr() noexcept = default;
  explicit Bstr(std::u16string_view s) : b_(AllocBstr(s)) {}
  explicit Bstr(const char16_t* s) : b_(SysAllocString(s)) {}
  static Bstr FromUtf8(std::string_view utf8) { return Attach(AllocBstrFromUtf8(utf8)); }
  // Takes ownership of b.
  static Bstr Attach(BSTR b) noexcept {
    Bstr r;
    r.b_ = b;
    return r;
  }
  Bstr(const Bstr& o) : b_(CopyBstr(o.b_)) {}
  Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Bstr& operator=(Bstr o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~Bstr() { SysFreeString(b_); }

  BSTR Get() const noexcept { return b_; }
  operator BSTR() const noexcept { return b_; }
  [[nodiscard]] BSTR Detach() noexcept { return std::exchange(b_, nullptr); }
  // Frees what is held and returns the slot, for [out] BSTR* parameters.
  BSTR* Put() noexcept {
    Reset();
    return &b_;
  }
  void Reset() noexcept { SysFreeString(std::exchange(b_, nullptr)); }
  // A fresh copy for the caller of an [out] parameter.
  BSTR Copy() const { return CopyBstr(b_); }

  UINT Length() const noexcept { return SysStringLen(b_); }
  bool Empty() const noexcept { return Length() == 0; }
  std::u16string_view View() const noexcept { return BstrView(b_); }
  std::u16string Str() const { return std::u16string(View()); }
  std::string ToUtf8() const { return BstrToUtf8(b_); }

  friend bool operator==(const Bstr& a, const Bstr& b) { return a.View() == b.View(); }
  friend bool operator==(const Bstr& a, std::u16string_view b) { return a.View() == b; }

 private:
  BSTR b_ = nullptr;
};

}  // namespace kx::com
