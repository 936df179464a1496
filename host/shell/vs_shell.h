/*
 * Declares the shell service, which holds no data beyond a reference to the Environment that
 * answers for it.
 */
#pragma once
// IVsShell: packages and UI libraries of the environment.
#include "platform/com/object.h"
#include "platform/vsip/shell.h"

namespace kx::host {

// A forward declaration is enough, as the class stores only a reference.
class Environment;

class VsShell final : public kx::com::Object<IVsShell> {
 public:
  static constexpr GUID kSid = SID_SVsShell;
  using Interface = IVsShell;

  explicit VsShell(Environment& env) : env_(env) {}
  HRESULT GetProperty(int propid, VARIANT* pvar) override;
  HRESULT SetProperty(int propid, VARIANT var) override;
  HRESULT IsPackageLoaded(REFGUID guidPackage, IVsPackage** ppPackage) override;
  HRESULT LoadPackage(REFGUID guidPackage, IVsPackage** ppPackage) override;
  HRESULT LoadUILibrary(REFGUID guidPackage, DWORD dwExFlags, HINSTANCE* phinstOut) override;

 private:
  // Not owned: the environment must outlive this object.
  Environment& env_;
};

}  // namespace kx::host
