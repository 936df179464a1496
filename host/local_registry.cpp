/*
 * Passes class creation to CoCreateInstance, choosing an in-process server when the flags are
 * zero, after setting the output to null.
 */
#include "host/local_registry.h"

#include "platform/com/activation.h"

namespace kx::host {

HRESULT LocalRegistry::CreateInstance(CLSID clsid, IUnknown* punkOuter, REFIID riid, DWORD dwFlags,
                                      void** ppvObj) {
  if (!ppvObj) return E_POINTER;
  *ppvObj = nullptr;
  return CoCreateInstance(clsid, punkOuter, dwFlags ? dwFlags : CLSCTX_INPROC_SERVER, riid, ppvObj);
}

}  // namespace kx::host
