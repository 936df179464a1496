#pragma once
// Class factories and DllGetClassObject for component libraries.
//
//   KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
//     return kx::com::GetClassObject(clsid, riid, ppv, {
//         kx::com::ClassEntry::Of<CRequester>(CLSID_Requester)});
//   }
//   KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }
#include <initializer_list>

#include "platform/com/activation.h"
#include "platform/com/object.h"

namespace kx::com {

// Creates T (default-constructed) for each CreateInstance; no aggregation.
template <class T>
class ClassFactory : public Object<IClassFactory> {
 public:
  KX_MODULE_LOCAL HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    return MakeAndQuery<T>(riid, ppv);
  }
  KX_MODULE_LOCAL HRESULT LockServer(BOOL fLock) override {
    if (fLock) ModuleLock::Lock();
    else ModuleLock::Unlock();
    return S_OK;
  }
};

struct ClassEntry {
  CLSID clsid;
  HRESULT (*make_factory)(REFIID riid, void** ppv);

  template <class T>
  static ClassEntry Of(REFCLSID clsid) {
    return {clsid, [](REFIID riid, void** ppv) { return MakeAndQuery<ClassFactory<T>>(riid, ppv); }};
  }
};

// The body of DllGetClassObject over a list of classes.
inline HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv, std::initializer_list<ClassEntry> classes) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const auto& c : classes)
    if (c.clsid == clsid) return c.make_factory(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace kx::com
