#pragma once
// Data objects: blocks of global memory offered under clipboard formats, the
// format registry by name, and a data object of our own that holds copies.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/unknown.h"

using HGLOBAL = void*;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

using CLIPFORMAT = USHORT;
inline constexpr CLIPFORMAT CF_HDROP = 15;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
inline constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069);

struct FORMATETC {
  CLIPFORMAT cfFormat;
  void* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

struct STGMEDIUM {
  DWORD tymed;
  HGLOBAL hGlobal;
  IUnknown* pUnkForRelease;
};

extern "C" {
// A block of `bytes` (zero-filled with GMEM_ZEROINIT); null when out of memory.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
void* GlobalLock(HGLOBAL h);
BOOL GlobalUnlock(HGLOBAL h);
std::size_t GlobalSize(HGLOBAL h);
HGLOBAL GlobalFree(HGLOBAL h);
// Frees the medium's block (the receiver owns it).
void ReleaseStgMedium(STGMEDIUM* medium);
// The number of a format registered by name (0xC000 and up); the same name gives the
// same number in every process. 0 for an empty name.
UINT RegisterClipboardFormat(LPCOLESTR name);
}

struct IDataObject : IUnknown {
  KX_INTERFACE_ID("0000010E-0000-0000-C000-000000000046", IUnknown);
  // A copy of the block held in that format; DV_E_FORMATETC when there is none.
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  // S_OK when the format is offered, S_FALSE otherwise.
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  // Takes the block (fRelease) or a copy of it.
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL fRelease) = 0;
};

namespace kx::com {

inline FORMATETC GlobalFormat(CLIPFORMAT cf) { return FORMATETC{cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// The bytes of a global block.
std::string BlockBytes(HGLOBAL h);
HGLOBAL BlockFromBytes(const std::string& bytes);

// A data object holding byte copies of global-memory blocks by format.
class DataObject final : public Object<IDataObject> {
 public:
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL fRelease) override;

  void Put(CLIPFORMAT cf, std::string bytes) { blocks_[cf] = std::move(bytes); }
  const std::map<CLIPFORMAT, std::string>& Blocks() const { return blocks_; }

 private:
  std::map<CLIPFORMAT, std::string> blocks_;
};

// The dropped-file block: the 20-byte header (strings at offset 20, 8-bit) and one
// zero-terminated string each, ended by one more zero.
std::string DropFilesBlock(const std::vector<std::string>& strings);
// The strings of a dropped-file block (8-bit or wide, as its header says).
std::vector<std::u16string> DropFilesStrings(const std::string& block);

// Whether a data object offers the format as global memory.
bool Offers(IDataObject* data, CLIPFORMAT cf);
// The bytes of a format, or false.
bool ReadFormat(IDataObject* data, CLIPFORMAT cf, std::string* bytes);

}  // namespace kx::com
