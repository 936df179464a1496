#pragma once
// The UI shell service: message boxes through the process's UI sink, tool
// windows (one frame per persistence slot), posted commands, error info.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/shell/window_frame.h"
#include "platform/com/object.h"
#include "platform/vsip/ui_shell.h"

namespace kx::host {

class Environment;

class UIShell final : public kx::com::Object<IVsUIShell> {
 public:
  static constexpr GUID kSid = SID_SVsUIShell;
  using Interface = IVsUIShell;

  explicit UIShell(Environment& env) : env_(env) {}

  HRESULT ShowMessageBox(DWORD dwCompRole, REFCLSID rclsidComp, LPOLESTR pszTitle, LPOLESTR pszText,
                         LPOLESTR pszHelpFile, DWORD dwHelpContextID, OLEMSGBUTTON msgbtn, OLEMSGDEFBUTTON msgdefbtn,
                         OLEMSGICON msgicon, BOOL fSysAlert, LONG* pnResult) override;
  HRESULT CreateToolWindow(DWORD grfCTW, DWORD dwToolWindowId, IUnknown* punkTool, REFCLSID rclsidTool,
                           REFGUID rguidPersistenceSlot, REFGUID rguidAutoActivate, IServiceProvider* psp,
                           LPCOLESTR pszCaption, int* pfDefaultPosition, IVsWindowFrame** ppWindowFrame) override;
  HRESULT FindToolWindow(DWORD grfFTW, REFGUID rguidPersistenceSlot, IVsWindowFrame** ppWindowFrame) override;
  HRESULT PostExecCommand(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn) override;
  HRESULT SetErrorInfo(HRESULT hr, LPCOLESTR pszDescription, DWORD dwReserved, LPCOLESTR pszHelpKeyword,
                       LPCOLESTR pszSource) override;
  HRESULT ReportErrorInfo(HRESULT hr) override;
  HRESULT GetDialogOwnerHwnd(HWND* phwnd) override;
  HRESULT EnableModeless(BOOL fEnable) override;

  // Told when a frame is shown, hidden or closed (on the UI thread).
  void SetFrameListener(WindowFrame::Listener listener);
  // The frame of a persistence slot, or null.
  WindowFrame* Frame(const GUID& slot);
  std::vector<WindowFrame*> Frames();
  // The last error info set, empty when none.
  std::u16string error_description() const;

 private:
  void OnFrameEvent(WindowFrame& frame, WindowFrame::Event e);

  Environment& env_;
  mutable std::mutex mu_;
  std::vector<kx::com::ComPtr<WindowFrame>> frames_;
  WindowFrame::Listener listener_;
  std::u16string error_description_;
  std::u16string error_source_;
};

}  // namespace kx::host
