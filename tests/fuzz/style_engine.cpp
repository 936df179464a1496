/*
 * Loads the built style library and makes an engine through its own class factory, with no
 * registry lookup on the way.
 */
#include "tests/fuzz/style_engine.h"

#include <dlfcn.h>

#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "tests/fuzz/fuzz_support.h"

namespace kxfuzz {

HRESULT CreateStyleEngine(IStyleEngine** engine) {
  // The static handle is never closed, so the library stays loaded for later calls and for the
  // engines made from it.
  static void* handle = ::dlopen(KX_BUILD_DIR "/lib/libkxstyle.so", RTLD_NOW | RTLD_LOCAL);
  if (!handle) Finding("cannot load libkxstyle.so:", ::dlerror());
  static auto getClass = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
  kx::com::ComPtr<IClassFactory> factory;
  HRESULT hr = getClass(CLSID_StyleEngine, kx::com::IidOf<IClassFactory>(), factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, kx::com::IidOf<IStyleEngine>(), reinterpret_cast<void**>(engine));
}

}  // namespace kxfuzz
