#pragma once
// The package's side of the interactive shell: the control, created when the
// package is sited, and its tool window, given the editor's font and the
// Python colour items once, when first created.
#include "platform/com/comptr.h"
#include "platform/vsip/service_provider.h"
#include "platform/vsip/ui_shell.h"
#include "project/windows/interactive_shell.h"

namespace kx::project {

class ShellWindow {
 public:
  explicit ShellWindow(IServiceProvider* site) : site_(site) {}

  // Creates the shell control; false when it cannot be created.
  bool CreateControl();
  IUnknown* control() const { return control_.Get(); }
  HRESULT ShowShell();
  void Close();

 private:
  void ApplyFontAndColours();

  kx::com::ComPtr<IServiceProvider> site_;
  kx::com::ComPtr<IUnknown> control_;
  kx::com::ComPtr<IVsWindowFrame> frame_;
};

}  // namespace kx::project
