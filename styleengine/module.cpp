// The library's COM entry points: the StyleEngine class object, unloading
// and self-registration.
#include <exception>

#include "platform/com/classfactory.h"
#include "platform/win/module_file.h"
#include "platform/win/registrar.h"
#include "styleengine/style_engine.h"

namespace {

// Registration and removal both read this script, so the two stay in step. NoRemove keeps the
// CLSID key, shared by all COM classes, when this class is unregistered. The GUID must equal
// CLSID_StyleEngine, the id DllGetClassObject serves.
constexpr char kRegistryScript[] = R"(HKCR
{
  NoRemove CLSID
  {
    ForceRemove {74F283B3-5283-4222-AE5D-EE71D9873692} = s 'StyleEngine Class'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
  }
}
)";

win::registrar::Replacements Replacements() {
  // A function's own address lies inside this DLL, so the lookup yields the DLL's path, not that
  // of the host executable.
  return {{"MODULE", win::ModuleFileOf(reinterpret_cast<const void*>(&Replacements))}};
}

}  // namespace

KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return kx::com::GetClassObject(rclsid, riid, ppv,
                                 {kx::com::ClassEntry::Of<kx::style::StyleEngine>(CLSID_StyleEngine)});
}

KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }

KX_COM_EXPORT HRESULT DllRegisterServer() {
  // Exceptions must not cross the COM boundary. Replacements() runs inside the try too, so a
  // failed path lookup also becomes an HRESULT.
  try {
    win::registrar::Register(kRegistryScript, Replacements());
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}

KX_COM_EXPORT HRESULT DllUnregisterServer() {
  try {
    win::registrar::Unregister(kRegistryScript, Replacements());
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}
