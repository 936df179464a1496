/*
 * Copies and clears the records that the record enumerators hold and hand out. A copy owns its own
 * strings and references, so it and its source can be cleared independently and in either order.
 */
#include "debughost/engine/enumerators.h"

#include "platform/com/bstr.h"

namespace debughost {
namespace {

template <class T>
T* AddRefed(T* p) {
  if (p) p->AddRef();
  return p;
}

template <class T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

void FreeBstr(BSTR& b) {
  SysFreeString(b);
  b = nullptr;
}

}  // namespace

// The assignment carries the plain fields but leaves both records sharing pointers; each string is
// then duplicated and each interface gets one more reference. What the target held before is
// overwritten, not freed, so it must own nothing on entry.
void CopyRecord(const FRAMEINFO& from, FRAMEINFO* to) {
  *to = from;
  to->m_bstrFuncName = kx::com::CopyBstr(from.m_bstrFuncName);
  to->m_bstrReturnType = kx::com::CopyBstr(from.m_bstrReturnType);
  to->m_bstrArgs = kx::com::CopyBstr(from.m_bstrArgs);
  to->m_bstrLanguage = kx::com::CopyBstr(from.m_bstrLanguage);
  to->m_bstrModule = kx::com::CopyBstr(from.m_bstrModule);
  AddRefed(to->m_pFrame);
  // Every interface pointer is an IUnknown pointer; the module contract is not declared here.
  AddRefed(reinterpret_cast<IUnknown*>(to->m_pModule));
}

// Pointers are set to null once released, so clearing a record twice does no harm.
void ClearRecord(FRAMEINFO* r) {
  FreeBstr(r->m_bstrFuncName);
  FreeBstr(r->m_bstrReturnType);
  FreeBstr(r->m_bstrArgs);
  FreeBstr(r->m_bstrLanguage);
  FreeBstr(r->m_bstrModule);
  ReleaseAndClear(r->m_pFrame);
  if (r->m_pModule) reinterpret_cast<IUnknown*>(r->m_pModule)->Release();
  r->m_pModule = nullptr;
}

void CopyRecord(const DEBUG_PROPERTY_INFO& from, DEBUG_PROPERTY_INFO* to) {
  *to = from;
  to->bstrFullName = kx::com::CopyBstr(from.bstrFullName);
  to->bstrName = kx::com::CopyBstr(from.bstrName);
  to->bstrType = kx::com::CopyBstr(from.bstrType);
  to->bstrValue = kx::com::CopyBstr(from.bstrValue);
  AddRefed(to->pProperty);
}

void ClearRecord(DEBUG_PROPERTY_INFO* r) {
  FreeBstr(r->bstrFullName);
  FreeBstr(r->bstrName);
  FreeBstr(r->bstrType);
  FreeBstr(r->bstrValue);
  ReleaseAndClear(r->pProperty);
}

}  // namespace debughost
