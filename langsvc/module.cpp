// The library's COM entry points. The language package, which is the class
// the environment creates from this library, comes with the package's own
// work; until then no class is offered and registration writes nothing.
#include "platform/com/classfactory.h"

KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return kx::com::GetClassObject(rclsid, riid, ppv, {});
}

KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }

KX_COM_EXPORT HRESULT DllRegisterServer() { return S_OK; }

KX_COM_EXPORT HRESULT DllUnregisterServer() { return S_OK; }
