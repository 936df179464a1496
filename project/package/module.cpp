// libkxproject.so's COM entry points: the package class and its registration.
#include "platform/com/classfactory.h"
#include "platform/win/module_file.h"
#include "project/package/package_ids.h"
#include "project/package/python_package.h"
#include "project/package/registration.h"

KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  // The class list given here has one entry; another creatable class needs an entry of its own.
  return kx::com::GetClassObject(rclsid, riid, ppv,
                                 {kx::com::ClassEntry::Of<kx::project::CPythonPackage>(kx::project::CLSID_ProjectPackage)});
}

KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }

KX_COM_EXPORT HRESULT DllRegisterServer() {
  // An address inside this library lets ModuleFileOf find the library's own path, which the
  // scripts receive as %MODULE% and whose folder becomes %INSTALL_PATH%.
  return kx::project::UpdateRegistry(true, win::ModuleFileOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

KX_COM_EXPORT HRESULT DllUnregisterServer() {
  return kx::project::UpdateRegistry(false, win::ModuleFileOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}
