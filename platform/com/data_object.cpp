/*
 * Implements movable memory blocks, clipboard format numbers and a data object that stores one
 * byte string per format. Data enters through SetData and leaves through GetData as copies, so the
 * object and its callers never share a block. ReadFormat wraps the whole fetch, copy and release
 * sequence, and the DropFiles functions convert between string lists and the block layout used for
 * dropped files.
 */
#include "platform/com/data_object.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/bstr.h"

namespace {

// A block remembers its size in front of its bytes.
struct Block {
  // An HGLOBAL points at this header, not at the data, so the bytes must be reached through
  // GlobalLock.
  std::size_t size;
  unsigned char bytes[1];
};

Block* AsBlock(HGLOBAL h) { return static_cast<Block*>(h); }

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
  void* p = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(Block) + bytes) : std::malloc(sizeof(Block) + bytes);
  if (!p) return nullptr;
  AsBlock(p)->size = bytes;
  return p;
}

void* GlobalLock(HGLOBAL h) { return h ? AsBlock(h)->bytes : nullptr; }
BOOL GlobalUnlock(HGLOBAL) { return FALSE; }  // nothing stays locked
std::size_t GlobalSize(HGLOBAL h) { return h ? AsBlock(h)->size : 0; }

HGLOBAL GlobalFree(HGLOBAL h) {
  std::free(h);
  return nullptr;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  // When an owner is set, releasing it is the whole clean-up and the handle is not freed here.
  // Both fields are cleared afterwards, so a second call does nothing.
  if (medium->pUnkForRelease) medium->pUnkForRelease->Release();
  else if (medium->tymed == TYMED_HGLOBAL) GlobalFree(medium->hGlobal);
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

UINT RegisterClipboardFormat(LPCOLESTR name) {
  if (!name || !*name) return 0;
  // FNV-1a of the name, folded into the registered range, so that every process
  // agrees without a shared table.
  std::uint32_t h = 2166136261u;
  for (const char16_t* c = name; *c; ++c) {
    // Only ASCII letters are folded to upper case, so names differing just in that case get the
    // same number.
    char16_t ch = (*c >= u'a' && *c <= u'z') ? static_cast<char16_t>(*c - 32) : *c;
    h = (h ^ ch) * 16777619u;
  }
  // The remainder runs from 0 to 0x3FFE, which gives results from 0xC000 to 0xFFFE.
  return 0xC000u + (h % 0x3FFFu);
}

}  // extern "C"

namespace kx::com {

namespace {
constexpr std::size_t kDropFilesHeader = 20;
}  // namespace

std::string DropFilesBlock(const std::vector<std::string>& strings) {
  std::size_t sum = 0;
  for (const auto& s : strings) sum += s.size() + 1;
  // For "/a" and "/bc" the sum is 3 + 4 = 7 and the block has 28 bytes: strings at 20 and 23, and
  // a closing zero at 27 that reads as an empty string and ends the list.
  std::string block(sum + kDropFilesHeader + 1, '\0');  // zero-filled: drop point, flags, the last zero
  const std::uint32_t offset = kDropFilesHeader;
  std::memcpy(block.data(), &offset, 4);
  std::size_t at = kDropFilesHeader;
  for (const auto& s : strings) {
    std::memcpy(block.data() + at, s.data(), s.size());
    at += s.size() + 1;
  }
  return block;
}

std::vector<std::u16string> DropFilesStrings(const std::string& block) {
  std::vector<std::u16string> out;
  if (block.size() < kDropFilesHeader) return out;
  std::uint32_t offset = 0, wide = 0;
  std::memcpy(&offset, block.data(), 4);
  std::memcpy(&wide, block.data() + 16, 4);
  // The start comes from the block itself; an offset at or past the end skips the loop and gives
  // an empty list.
  std::size_t at = offset;
  while (at < block.size()) {
    if (wide) {
      std::u16string s;
      while (at + 1 < block.size()) {
        char16_t c;
        // Copied with memcpy because the offset may be odd, which would misalign a char16_t read.
        std::memcpy(&c, block.data() + at, 2);
        at += 2;
        if (!c) break;
        s += c;
      }
      if (s.empty()) break;
      out.push_back(std::move(s));
    } else {
      std::size_t end = block.find('\0', at);
      // A last string without a terminator is taken up to the end of the block.
      if (end == std::string::npos) end = block.size();
      if (end == at) break;
      BSTR text = AllocBstrFromUtf8(std::string_view(block).substr(at, end - at));
      out.emplace_back(BstrView(text));
      SysFreeString(text);
      at = end + 1;
    }
  }
  return out;
}


std::string BlockBytes(HGLOBAL h) {
  if (!h) return {};
  return std::string(reinterpret_cast<const char*>(GlobalLock(h)), GlobalSize(h));
}

HGLOBAL BlockFromBytes(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GHND | GMEM_SHARE, bytes.size());
  // Empty input still gives a non-null handle of size 0, so GetData can treat null as out of
  // memory.
  if (h && !bytes.empty()) std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  return h;
}

HRESULT DataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!format || !medium) return E_POINTER;
  *medium = {};
  // A request's tymed is a set of bits and needs only to include TYMED_HGLOBAL, while SetData
  // expects a medium of exactly that kind.
  if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
  auto it = blocks_.find(format->cfFormat);
  if (it == blocks_.end()) return DV_E_FORMATETC;
  medium->tymed = TYMED_HGLOBAL;
  // The caller receives its own copy, to be freed with ReleaseStgMedium.
  medium->hGlobal = BlockFromBytes(it->second);
  return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
}

HRESULT DataObject::QueryGetData(FORMATETC* format) {
  if (!format) return E_POINTER;
  if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
  return blocks_.count(format->cfFormat) ? S_OK : S_FALSE;
}

HRESULT DataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL fRelease) {
  if (!format || !medium) return E_POINTER;
  if (medium->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
  blocks_[format->cfFormat] = BlockBytes(medium->hGlobal);
  // Reached only on success, so after an error the medium still belongs to the caller even if
  // fRelease was set.
  if (fRelease) ReleaseStgMedium(medium);
  return S_OK;
}

bool Offers(IDataObject* data, CLIPFORMAT cf) {
  FORMATETC f = GlobalFormat(cf);
  // Compared with S_OK because a missing format is reported as S_FALSE, which SUCCEEDED would
  // accept.
  return data && data->QueryGetData(&f) == S_OK;
}

bool ReadFormat(IDataObject* data, CLIPFORMAT cf, std::string* bytes) {
  FORMATETC f = GlobalFormat(cf);
  STGMEDIUM m{};
  // On failure *bytes keeps its former content.
  if (!data || FAILED(data->GetData(&f, &m))) return false;
  *bytes = BlockBytes(m.hGlobal);
  ReleaseStgMedium(&m);
  return true;
}

}  // namespace kx::com
