/*
 * Tracks a single open or closed state: Open and Close return E_UNEXPECTED when called out of
 * turn, and the name stays readable after Close.
 */
#include "host/editor/undo_context.h"

namespace kx::host {

HRESULT EditorUndoContext::IsOpen(VARIANT_BOOL* pfOpen) {
  if (!pfOpen) return E_POINTER;
  *pfOpen = open_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT EditorUndoContext::Open(LPCOLESTR pszName, VARIANT_BOOL) {
  if (open_) return E_UNEXPECTED;
  open_ = true;
  name_ = pszName ? pszName : u"";
  return S_OK;
}

HRESULT EditorUndoContext::Close() {
  if (!open_) return E_UNEXPECTED;
  open_ = false;
  ++closed_;
  return S_OK;
}

}  // namespace kx::host
