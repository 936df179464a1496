#pragma once
// The Run window service the package proffers (IKxRunWindow): front ends reach
// the window, and the captured run's program, through it.
#include <mutex>

#include "platform/com/object.h"
#include "platform/vsip/run_window.h"
#include "project/windows/run_window.h"

namespace kx::project {

class RunWindowService final : public kx::com::Object<IKxRunWindow> {
 public:
  explicit RunWindowService(RunWindow* window) : window_(window) {}
  // The package is closing: the window is gone, every call fails from now on.
  void Detach();

  HRESULT GetEditWindow(HWND* phwnd) override;
  HRESULT GetProgram(DWORD* pdwProcessId, BOOL* pfRunning, DWORD* pdwExitCode) override;
  HRESULT WaitForOutput() override;
  HRESULT EndProgram() override;
  HRESULT SendInput(LPCOLESTR pszText, BOOL fEnd) override;

 private:
  std::mutex mu_;
  RunWindow* window_;
};

}  // namespace kx::project
