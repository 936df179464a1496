#pragma once
// A class object that makes a new T for every CreateInstance.
#include "platform/com/activation.h"
#include "platform/com/object.h"

namespace debughost {

template <class T>
class CClassFactory : public kx::com::Object<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv) *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return kx::com::MakeAndQuery<T>(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace debughost
