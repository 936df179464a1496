// The library's COM entry points: the class object of Requester, unloading, and
// self-registration (ProgIDs, CLSID, interface and type library keys).
#include <exception>
#include <filesystem>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/classfactory.h"
#include "platform/com/object.h"
#include "platform/win/module_file.h"
#include "platform/win/registrar.h"
#include "requester/requester_object.h"

namespace kx::requester {
namespace {

// The CLSID, ProgIDs and the type library with its dual interface, as the type
// library's own registration would write them.
constexpr char kRegistryScript[] = R"(HKCR
{
  kxrequester.Requester.1 = s 'Requester Class'
  {
    CLSID = s '{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}'
  }
  kxrequester.Requester = s 'Requester Class'
  {
    CLSID = s '{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}'
    CurVer = s 'kxrequester.Requester.1'
  }
  NoRemove CLSID
  {
    ForceRemove {DC47EAA3-CFB8-438A-86D5-2776675C2FAB} = s 'Requester Class'
    {
      ProgID = s 'kxrequester.Requester.1'
      VersionIndependentProgID = s 'kxrequester.Requester'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      TypeLib = s '{346C674D-AD89-45FB-9A59-A56AE9C8B5FE}'
    }
  }
  NoRemove TypeLib
  {
    ForceRemove {346C674D-AD89-45FB-9A59-A56AE9C8B5FE}
    {
      '1.0' = s 'kxrequester 1.0 Type Library'
      {
        '0'
        {
          win32 = s '%MODULE%'
        }
        FLAGS = s '0'
        HELPDIR = s '%MODULEDIR%'
      }
    }
  }
  NoRemove Interface
  {
    ForceRemove {5E7B21C7-5CCE-4602-AC51-7046F50B1844} = s 'IRequester'
    {
      ProxyStubClsid32 = s '{00020424-0000-0000-C000-000000000046}'
      TypeLib = s '{346C674D-AD89-45FB-9A59-A56AE9C8B5FE}'
      {
        val Version = s '1.0'
      }
    }
  }
}
)";

win::registrar::Replacements ModuleReplacements() {
  // Any address inside this library names it, wherever it was loaded from.
  std::string path = win::ModuleFileOf(reinterpret_cast<const void*>(&ModuleReplacements));
  return {{"MODULE", path}, {"MODULEDIR", std::filesystem::path(path).parent_path().string()}};
}

}  // namespace
}  // namespace kx::requester

KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return kx::com::GetClassObject(
      rclsid, riid, ppv, {kx::com::ClassEntry::Of<kx::requester::CRequester>(CLSID_Requester)});
}

KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }

KX_COM_EXPORT HRESULT DllRegisterServer() {
  try {
    win::registrar::Register(kx::requester::kRegistryScript,
                             kx::requester::ModuleReplacements());
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}

KX_COM_EXPORT HRESULT DllUnregisterServer() {
  try {
    win::registrar::Unregister(kx::requester::kRegistryScript,
                               kx::requester::ModuleReplacements());
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}
