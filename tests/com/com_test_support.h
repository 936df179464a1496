#pragma once
// Shared helpers of the COM tests.
#include <dlfcn.h>

#include <atomic>

#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "tests/com/widget.h"

namespace kxtest {

inline const char* WidgetLibraryPath() { return KX_TEST_WIDGET_PATH; }

// The widget library loaded directly (no registry), as a host would hold it.
inline void* WidgetLibrary() {
  static void* h = dlopen(WidgetLibraryPath(), RTLD_NOW | RTLD_LOCAL);
  return h;
}

template <class T>
T WidgetSymbol(const char* name) {
  return reinterpret_cast<T>(dlsym(WidgetLibrary(), name));
}

inline kx::com::ComPtr<IWidget> NewWidget() {
  auto get = WidgetSymbol<DllGetClassObjectFn>("DllGetClassObject");
  kx::com::ComPtr<IClassFactory> factory;
  kx::com::ComPtr<IWidget> w;
  if (get && SUCCEEDED(get(kWidgetClsid, IID_IClassFactory, factory.PutVoid())))
    factory->CreateInstance(nullptr, kx::com::IidOf<IWidget>(), w.PutVoid());
  return w;
}

// An object that counts its references from outside and reports its destruction.
struct IProbe : IUnknown {
  KX_INTERFACE_ID("7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D030", IUnknown);
  virtual HRESULT Value(LONG* v) = 0;
};

class Probe : public kx::com::Object<IProbe> {
 public:
  explicit Probe(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~Probe() override {
    if (destroyed_) ++*destroyed_;
  }
  HRESULT Value(LONG* v) override {
    *v = 7;
    return S_OK;
  }
  // References held, read by AddRef/Release.
  ULONG Refs() {
    AddRef();
    return Release();
  }

 private:
  int* destroyed_;
};

}  // namespace kxtest

namespace kxtest {

// Record info of one of the widget library's records (the library registers them at load).
inline kx::com::ComPtr<IRecordInfo> WidgetRecord(const GUID& guid) {
  WidgetLibrary();
  kx::com::ComPtr<IRecordInfo> ri;
  GetRecordInfoFromGuids(kWidgetLib, 1, 0, 0, guid, ri.Put());
  return ri;
}

}  // namespace kxtest
