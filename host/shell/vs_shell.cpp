/*
 * Answers property queries from the environment's current state and passes package lookups on to
 * it. UI libraries are found through the registry, where a package's SatelliteDll key gives a
 * folder and a file name that are joined and loaded as a resource handle.
 */
#include "host/shell/vs_shell.h"

#include <filesystem>

#include "host/shell/environment.h"
#include "host/shell/service_registry.h"
#include "platform/com/bstr.h"
#include "platform/win/registry.h"

namespace kx::host {
namespace {

const ServiceRegistration registration{SID_SVsShell, [](Environment& env) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<VsShell>(env);
}};

}  // namespace

HRESULT VsShell::GetProperty(int propid, VARIANT* pvar) {
  if (!pvar) return E_POINTER;
  // VariantInit does not free an old value, so the caller must pass a variant that owns nothing.
  // An unknown property leaves it VT_EMPTY.
  VariantInit(pvar);
  switch (propid) {
    case VSSPROPID_VirtualRegistryRoot:
      pvar->vt = VT_BSTR;
      // The caller owns this string and frees it with VariantClear.
      pvar->bstrVal = kx::com::AllocBstrFromUtf8(env_.registry_root());
      return S_OK;
    case VSSPROPID_Zombie:
      pvar->vt = VT_BOOL;
      pvar->boolVal = env_.closing() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

HRESULT VsShell::SetProperty(int, VARIANT) { return E_NOTIMPL; }

HRESULT VsShell::IsPackageLoaded(REFGUID guidPackage, IVsPackage** ppPackage) {
  return env_.FindPackage(guidPackage, ppPackage);
}

HRESULT VsShell::LoadPackage(REFGUID guidPackage, IVsPackage** ppPackage) {
  return env_.LoadPackage(guidPackage, ppPackage);
}

HRESULT VsShell::LoadUILibrary(REFGUID guidPackage, DWORD, HINSTANCE* phinstOut) {
  if (!phinstOut) return E_POINTER;
  *phinstOut = nullptr;
  std::optional<std::string> folder, name;
  try {
    std::string key = env_.registry_root() + "\\Packages\\" + kx::com::FormatGuid(guidPackage) + "\\SatelliteDll";
    folder = win::registry::GetString(win::Hive::LocalMachine, key, "Path");
    name = win::registry::GetString(win::Hive::LocalMachine, key, "DllName");
  } catch (const std::exception&) {
    return E_FAIL;
  }
  if (!folder || !name || name->empty()) return E_FAIL;
  // The name is one file in the folder, never a path of its own.
  if (name->find('/') != std::string::npos || name->find('\\') != std::string::npos) return E_FAIL;
  // Joining paths drops the folder when the right side is absolute, so the separator check must
  // stay ahead of this line.
  HINSTANCE h = win::LoadResourceHandle(std::filesystem::path(*folder) / *name);
  if (!h) return E_FAIL;
  *phinstOut = h;
  return S_OK;
}

}  // namespace kx::host
