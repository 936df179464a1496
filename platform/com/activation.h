#pragma once
// Activation: apartments, class objects, CLSID/ProgID text and the registry lookup.
//
// CoCreateInstance looks first at the class objects this process registered with
// CoRegisterClassObject, then at HKCR\CLSID\{clsid}\InprocServer32 (default value =
// path of a shared library), which it dlopens (kept loaded until CoFreeUnusedLibraries
// finds DllCanUnloadNow answering S_OK) and asks through DllGetClassObject.
//
// A component library exports, with KX_COM_EXPORT (platform/com/object.h):
//   HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
//   HRESULT DllCanUnloadNow();
//   HRESULT DllRegisterServer();
//   HRESULT DllUnregisterServer();
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

struct IClassFactory : IUnknown {
  KX_INTERFACE_ID("00000001-0000-0000-C000-000000000046", IUnknown);
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT LockServer(BOOL fLock) = 0;
};
inline constexpr IID IID_IClassFactory = IClassFactory::iid;

// Entry points of a component library.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
};
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
  REGCLS_SURROGATE = 8,
};

// The flat API has C linkage, so C clients and ctypes can call it by name.
extern "C" {
// Per-thread initialisation count. The first call on a thread gives S_OK, later ones
// S_FALSE; asking for the other apartment kind gives RPC_E_CHANGED_MODE. Activation
// does not insist on it (every thread may activate), but components that the
// documents say initialise COM do, and the count is kept honestly.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

// Registers a class object for this process (AddRef'ed until revoked); looked up
// before the registry. REGCLS_SUSPENDED registrations wait for CoResumeClassObjects.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, DWORD* lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
HRESULT CoResumeClassObjects();

struct COSERVERINFO;
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid, LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// Unloads the libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

LPVOID CoTaskMemAlloc(std::size_t cb);
LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb);
void CoTaskMemFree(LPVOID pv);

// "{XXXXXXXX-...}" or a ProgID; CO_E_CLASSSTRING when neither.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
// Text allocated with CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Writes "{...}" and a NUL; returns the characters written including the NUL (39),
// or 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// HKCR\<ProgID>\CLSID, or when absent the ProgID named by HKCR\<ProgID>\CurVer.
// CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
// HKCR\CLSID\{clsid}\ProgID, allocated with CoTaskMemAlloc; REGDB_E_CLASSNOTREG when absent.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
}  // extern "C"


namespace kx::com {

HRESULT ClsidFromProgId(std::string_view progId, CLSID* clsid);

// CoCreateInstance for an interface type: kx::com::CreateInstance(clsid, p.Put()).
template <class T>
HRESULT CreateInstance(REFCLSID clsid, T** out, DWORD context = CLSCTX_ALL) {
  return CoCreateInstance(clsid, nullptr, context, IidOf<T>(), reinterpret_cast<void**>(out));
}
template <class T>
HRESULT CreateInstance(std::string_view progId, T** out, DWORD context = CLSCTX_ALL) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CLSID clsid;
  HRESULT hr = ClsidFromProgId(progId, &clsid);
  if (FAILED(hr)) return hr;
  return CreateInstance(clsid, out, context);
}

}  // namespace kx::com
