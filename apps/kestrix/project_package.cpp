/*
 * Loads the package through the environment and turns a failed HRESULT into advice for the user,
 * quoting the code unless the class is simply unregistered. `error` is written without a check on
 * failure, so it must not be null.
 */
#include "apps/kestrix/project_package.h"

#include "platform/com/guid.h"

namespace kestrix {
namespace {

// The project package's class, as its registration names it.
constexpr GUID kProjectPackage = kx::com::Guid("CE18395E-7E02-442F-9653-321CEF560653");

}  // namespace

kx::com::ComPtr<IVsPackage> LoadProjectPackage(kx::host::Environment& env, std::string* error) {
  kx::com::ComPtr<IVsPackage> package;
  HRESULT hr = env.LoadPackage(kProjectPackage, package.Put());
  if (SUCCEEDED(hr)) return package;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
  if (hr == REGDB_E_CLASSNOTREG)
    *error = "the project package is not registered. Run 'kestrix register' first.";
  else
    *error = std::string("the project package could not be loaded (") + code +
             "). Run 'kestrix register' to register it again.";
  return nullptr;
}

}  // namespace kestrix
