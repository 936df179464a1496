// The buffer's document file, as the persistence contract gives it.
#include "host/editor/text_buffer.h"
#include "platform/com/activation.h"

namespace kx::host {

HRESULT TextBuffer::GetCurFile(LPOLESTR* ppszFilename, DWORD* pnFormatIndex) {
  if (!ppszFilename) return E_POINTER;
  *ppszFilename = nullptr;
  if (pnFormatIndex) *pnFormatIndex = 0;
  if (fileName_.empty()) return E_FAIL;
  // One extra unit makes room for the terminator: a three-character name takes (3 + 1) * 2 = 8
  // bytes.
  const std::size_t bytes = (fileName_.size() + 1) * sizeof(OLECHAR);
  // The block passes to the caller, who must free it with CoTaskMemFree.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!out) return E_OUTOFMEMORY;
  std::copy(fileName_.begin(), fileName_.end(), out);
  out[fileName_.size()] = 0;
  *ppszFilename = out;
  return S_OK;
}

}  // namespace kx::host
