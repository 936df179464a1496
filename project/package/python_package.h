#pragma once
// CPythonPackage: the environment's entry into the project package — its
// services, tool windows, Options page and commands.
#include <atomic>
#include <memory>

#include "platform/com/object.h"
#include "platform/vsip/command_target.h"
#include "platform/vsip/package.h"
#include "platform/vsip/service_provider.h"
#include "platform/win/event.h"
#include "platform/win/resources.h"
#include "project/launch/output_monitor.h"
#include "project/package/run_window_service.h"
#include "project/windows/run_window.h"
#include "project/windows/shell_window.h"

namespace kx::project {

class CPythonPackage final : public kx::com::Object<IVsPackage, IServiceProvider, IOleCommandTarget> {
 public:
  CPythonPackage();

  // IVsPackage
  HRESULT SetSite(IServiceProvider* psp) override;
  HRESULT QueryClose(BOOL* pfCanClose) override;
  HRESULT Close() override;
  HRESULT GetAutomationObject(LPCOLESTR pszPropName, IDispatch** ppDisp) override;
  HRESULT CreateTool(REFGUID rguidPersistenceSlot) override;
  HRESULT ResetDefaults(DWORD grfFlags) override;
  HRESULT GetPropertyPage(REFGUID rguidPage, VSPROPSHEETPAGE* ppage) override;

  // IServiceProvider
  HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) override;

  // IOleCommandTarget
  HRESULT QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) override;
  HRESULT Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut) override;

  // For the launch: the Run window (null before SetSite or after Close).
  RunWindow* run_window() const { return run_window_.get(); }
  // The output monitor's stop event ("Socket Monitor Stop", manual reset).
  const win::Event& monitor_stop_event() const { return monitor_stop_; }
  // The UI resource library, null once closed.
  HINSTANCE resources() const { return resources_; }

  // The site of the package that is sited in this process, for the package's
  // own objects; null when none.
  static IServiceProvider* PackageServiceProvider();

 private:
  ~CPythonPackage() override;
  HRESULT OpenWebPage(const char16_t* url);
  void Proffer(const GUID& sid, DWORD* cookie);
  void Revoke(DWORD* cookie);

  std::atomic<bool> closing_{false};
  kx::com::ComPtr<IServiceProvider> site_;
  HINSTANCE resources_ = nullptr;
  std::unique_ptr<RunWindow> run_window_;
  kx::com::ComPtr<RunWindowService> run_window_service_;
  DWORD run_window_cookie_ = 0;
  std::unique_ptr<ShellWindow> shell_window_;
  DWORD dirty_monitor_cookie_ = 0;
  DWORD project_type_cookie_ = 0;
  DWORD shell_cookie_ = 0;
  DWORD library_cookie_ = 0;
  // The output monitor's stop event, made with the package (the monitor comes with the launch).
  win::Event monitor_stop_;
  std::unique_ptr<kx::launch::OutputMonitor> monitor_;
};

}  // namespace kx::project
