#pragma once
// The environment's local registry service: creates registered classes
// through COM activation (the registry of $KESTRIX_HOME).
#include "platform/com/object.h"
#include "platform/vsip/local_registry.h"

namespace kx::host {

class LocalRegistry final : public kx::com::Object<ILocalRegistry> {
 public:
  HRESULT CreateInstance(CLSID clsid, IUnknown* punkOuter, REFIID riid, DWORD dwFlags,
                         void** ppvObj) override;
};

}  // namespace kx::host
