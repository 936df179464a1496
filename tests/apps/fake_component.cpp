// A self-registering library in the manner of the real components, for the
// register/unregister commands: it writes one class whose server is itself.
#include <dlfcn.h>

#include <exception>
#include <string>

#include "platform/com/types.h"
#include "platform/win/registrar.h"

namespace {

constexpr const char* kScript = R"(
HKCR
{
  NoRemove CLSID
  {
    ForceRemove {0F0F0F0F-1111-2222-3333-444455556666} = s 'Fake Class'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
  }
})";

std::string ModulePath() {
  Dl_info info{};
  ::dladdr(reinterpret_cast<void*>(&ModulePath), &info);
  return info.dli_fname ? info.dli_fname : "";
}

HRESULT Run(bool do_register) {
#ifdef KX_FAKE_FAILS
  (void)do_register;
  return E_FAIL;
#else
  try {
    if (do_register)
      win::registrar::Register(kScript, {{"MODULE", ModulePath()}});
    else
      win::registrar::Unregister(kScript, {{"MODULE", ModulePath()}});
    return S_OK;
  } catch (const std::exception&) {
    return E_FAIL;
  }
#endif
}

}  // namespace

extern "C" HRESULT DllRegisterServer() { return Run(true); }
extern "C" HRESULT DllUnregisterServer() { return Run(false); }
