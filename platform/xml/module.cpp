// libkxxml.so's COM entry points: the XML DOM document and XML writer classes.
#include <exception>

#include "platform/com/classfactory.h"
#include "platform/win/module_file.h"
#include "platform/win/registrar.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_writer.h"

namespace {

// One script serves both DllRegisterServer and DllUnregisterServer, so the two can't drift apart.
// Replacements supplies the value for %MODULE%. A class added here also needs its own branch in
// DllGetClassObject, or clients will find its registration but get no factory.
constexpr char kRegistryScript[] = R"(HKCR
{
  NoRemove CLSID
  {
    ForceRemove {F6D90F11-9C73-11D3-B32E-00C04F990BB4} = s 'XML DOM Document'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
    }
    ForceRemove {16D97F7B-C67E-4A51-BBCE-4654B00BC63B} = s 'XML Writer'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
    }
  }
}
)";

win::registrar::Replacements Replacements() {
  // The function's own address picks out the library this code sits in, rather than the program
  // that loaded it.
  return {{"MODULE", win::ModuleFileOf(reinterpret_cast<const void*>(&Replacements))}};
}

template <HRESULT (*Create)(REFIID, void**)>
class Factory : public kx::com::Object<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Create has no parameter for an outer object, so aggregation is refused, with *ppv already
    // null.
    if (outer) return CLASS_E_NOAGGREGATION;
    return Create(riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    // The count belongs to the whole module, so each TRUE needs a matching FALSE before
    // DllCanUnloadNow can agree to unloading.
    if (lock) kx::com::ModuleLock::Lock();
    else kx::com::ModuleLock::Unlock();
    return S_OK;
  }
};

}  // namespace

KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Here riid names an interface of the factory, not of the document it will create later.
  if (rclsid == CLSID_XMLDOMDocument)
    return kx::com::MakeAndQuery<Factory<&kx::xml::CreateXmlDocument>>(riid, ppv);
  if (rclsid == CLSID_KxXmlWriter) return kx::com::MakeAndQuery<Factory<&kx::xml::CreateXmlWriter>>(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }

KX_COM_EXPORT HRESULT DllRegisterServer() {
  // A C++ exception must not cross the COM boundary, so a registrar failure becomes an HRESULT.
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
