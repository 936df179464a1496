/*
 * Answers the editor's questions about one colour class by copying values from the class record it
 * refers to, which must outlive the item.
 */
#include "langsvc/colorable_item.h"

namespace kx::langsvc {

HRESULT ColorableItem::GetDefaultColors(COLORINDEX* piForeground, COLORINDEX* piBackground) {
  if (!piForeground || !piBackground) return E_POINTER;
  *piForeground = cls_.foreground;
  *piBackground = cls_.background;
  return S_OK;
}

HRESULT ColorableItem::GetDefaultFontFlags(DWORD* pdwFontFlags) {
  if (!pdwFontFlags) return E_POINTER;
  *pdwFontFlags = cls_.fontFlags;
  return S_OK;
}

HRESULT ColorableItem::GetDisplayName(BSTR* pbstrName) {
  if (!pbstrName) return E_POINTER;
  *pbstrName = kx::com::AllocBstr(cls_.displayName);
  return *pbstrName ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kx::langsvc
