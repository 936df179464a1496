#include "apps/kestrix/language_registration.h"

#include <dlfcn.h>

#include <exception>
#include <iostream>

#include "apps/kestrix/install_prefix.h"
#include "platform/com/guid.h"
#include "platform/win/registry.h"
#include "styleengine/istyleengine.h"

namespace kestrix {

// A tree that was never registered: its own language service (and styling
// component, unless some registration of it exists) is registered, so that the
// environment finds the language the way it always does.
HRESULT RegisterInstalledLanguage(const std::string& who) {
  auto selfRegister = [](const char* name) -> HRESULT {
    void* handle = ::dlopen((InstallPrefix() / "lib" / name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return REGDB_E_CLASSNOTREG;
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"));
    return reg ? reg() : REGDB_E_CLASSNOTREG;
  };
  if (!who.empty())
    std::cerr << who << ": the Python language service is not registered; registering this installation's"
              << std::endl;
  bool styleKnown = false;
  try {
    styleKnown = win::registry::KeyExists(win::Hive::ClassesRoot, "CLSID\\" + kx::com::FormatGuid(CLSID_StyleEngine));
  } catch (const std::exception&) {
  }
  if (!styleKnown) selfRegister("libkxstyle.so");
  return selfRegister("libkxlangsvc.so");
}

}  // namespace kestrix
