/*
 * Sets the package up when the environment sites it, answers requests while it is open and takes
 * it down in Close. SetSite stores the site, loads the UI library, builds the windows, the output
 * monitor and the launch handler, and proffers the services that QueryService then hands out.
 * Close undoes this through the same site, using the cookies SetSite collected. The flag closing_
 * is never cleared, so a closed package cannot be sited again. The site is also kept in a
 * process-wide slot guarded by provider_mu.
 */
#include "project/package/python_package.h"

#include <mutex>

#include "platform/vsip/shell.h"
#include "platform/vsip/web_browsing.h"
#include "project/launch/launch_context.h"
#include "project/package/interpreter_settings.h"
#include "project/package/options_page.h"
#include "project/model/automation.h"
#include "project/model/file_dirty_monitor.h"
#include "project/model/symbol_library.h"
#include "project/model/project_type.h"
#include "project/package/package_ids.h"

namespace kx::project {
namespace {

// The maker's pages; any pair of addresses will do.
constexpr const char16_t* kCookbookUrl = u"https://docs.python.org/3/faq/programming.html";
constexpr const char16_t* kResourcesUrl = u"https://docs.python.org/3/";

std::mutex provider_mu;
kx::com::ComPtr<IServiceProvider>& ProviderSlot() {
  // Allocated on first use and never deleted, so no static destructor releases the site while the
  // process is ending.
  static auto* slot = new kx::com::ComPtr<IServiceProvider>;
  return *slot;
}

}  // namespace

CPythonPackage::CPythonPackage()
    : monitor_stop_(win::Event::Create(win::EventReset::Manual, false, "Socket Monitor Stop")) {}

CPythonPackage::~CPythonPackage() {
  // Close frees the handle and sets it to null, so this acts only on a package that is released
  // without having been closed.
  if (resources_) win::FreeResourceHandle(resources_);
}

// No reference is added for the caller. The slot keeps the site alive until Close clears it or
// another SetSite replaces it.
IServiceProvider* CPythonPackage::PackageServiceProvider() {
  std::lock_guard lock(provider_mu);
  return ProviderSlot().Get();
}

// Without a proffer service nothing is reported: the cookie stays 0, which Revoke later takes to
// mean that there is nothing to withdraw.
void CPythonPackage::Proffer(const GUID& sid, DWORD* cookie) {
  kx::com::ComPtr<IProfferService> proffer;
  if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SProfferService, proffer.Put())))
    proffer->ProfferService(sid, this, cookie);
}

void CPythonPackage::Revoke(DWORD* cookie) {
  if (!*cookie) return;
  kx::com::ComPtr<IProfferService> proffer;
  if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SProfferService, proffer.Put()))) proffer->RevokeService(*cookie);
  *cookie = 0;
}

HRESULT CPythonPackage::SetSite(IServiceProvider* psp) {
  if (closing_) return E_UNEXPECTED;
  if (!psp) return E_INVALIDARG;
  site_ = psp;
  {
    std::lock_guard lock(provider_mu);
    ProviderSlot() = psp;
  }
  kx::com::ComPtr<IVsShell> shell;
  HINSTANCE resources = nullptr;
  // The checks run left to right, so shell is used only after its query succeeded. The UI library
  // is required, because the Options page takes its dialog template from it.
  if (FAILED(kx::vsip::QueryService(psp, SID_SVsShell, shell.Put())) ||
      FAILED(shell->LoadUILibrary(CLSID_ProjectPackage, 0, &resources)) || !resources)
    return E_FAIL;
  resources_ = resources;
  // The Run window comes first because its service, the monitor and the launch services are each
  // given a raw pointer to it.
  run_window_ = std::make_unique<RunWindow>(psp);
  run_window_service_ = kx::com::AttachPtr(new RunWindowService(run_window_.get()));
  Proffer(SID_SKxRunWindow, &run_window_cookie_);
  // Run and debug: the configurations' DebugLaunch comes here.
  monitor_ = std::make_unique<kx::launch::OutputMonitor>(monitor_stop_, run_window_.get());
  kx::launch::LaunchServices launch{psp, run_window_.get(), monitor_.get(), [] { return GetInterpreterLocation(); }};
  // The handler captures launch by value, but the copy still holds raw pointers to the monitor and
  // the Run window. Close therefore has to remove the handler before it destroys the monitor.
  kx::launch::SetDebugLaunchHandler(
      [launch](kx::launch::ProjectConfig& config, DWORD flags) { return kx::launch::DebugLaunch(config, flags, launch); });
  shell_window_ = std::make_unique<ShellWindow>(psp);
  // The solution opens .pythonproj files through the project factory.
  kx::project::RegisterProjectType(psp, &project_type_cookie_);
  Proffer(SID_SFileIsDirtyMonitor, &dirty_monitor_cookie_);
  // The shell is proffered only once its control exists, since QueryService answers for it with
  // that control.
  if (shell_window_->CreateControl()) Proffer(SID_SInteractiveShell, &shell_cookie_);
  // Without the library the object browser just lists no Python projects.
  kx::project::RegisterSymbolLibrary(psp, &library_cookie_);
  return S_OK;
}

HRESULT CPythonPackage::QueryClose(BOOL* pfCanClose) {
  if (!pfCanClose) return E_POINTER;
  *pfCanClose = TRUE;
  return S_OK;
}

HRESULT CPythonPackage::Close() {
  // The exchange lets exactly one caller do the teardown; a second call gets E_UNEXPECTED. From
  // here on the methods that test closing_ refuse their work as well.
  if (closing_.exchange(true)) return E_UNEXPECTED;
  // Revoking needs site_ to reach the proffer service, so this happens before the site is released
  // at the end.
  Revoke(&shell_cookie_);
  Revoke(&run_window_cookie_);
  // A client may still hold a reference to the service object, so it is detached before the window
  // it points to is closed.
  if (run_window_service_) run_window_service_->Detach();
  Revoke(&dirty_monitor_cookie_);
  kx::project::RevokeSymbolLibrary(site_.Get(), library_cookie_);
  library_cookie_ = 0;
  if (project_type_cookie_) kx::project::UnregisterProjectType(site_.Get(), project_type_cookie_);
  project_type_cookie_ = 0;
  {
    std::lock_guard lock(provider_mu);
    // Another package object may have been sited since; the slot is cleared only if it still holds
    // this one's site.
    if (ProviderSlot().Get() == site_.Get()) ProviderSlot() = nullptr;
  }
  kx::launch::SetDebugLaunchHandler(nullptr);
  if (monitor_) monitor_->Stop();
  monitor_.reset();
  if (run_window_) run_window_->Close();
  if (shell_window_) shell_window_->Close();
  // Resources come from the package's own module again, which holds none.
  if (resources_) win::FreeResourceHandle(resources_);
  resources_ = nullptr;
  site_ = nullptr;
  return S_OK;
}

HRESULT CPythonPackage::GetAutomationObject(LPCOLESTR pszPropName, IDispatch** ppDisp) {
  if (!ppDisp) return E_POINTER;
  *ppDisp = nullptr;
  if (closing_) return E_UNEXPECTED;
  // A string view must not be built from a null pointer, so a null name becomes an empty one.
  std::u16string_view name = pszPropName ? pszPropName : u"";
  return kx::project::GetPackageAutomationObject(name, ppDisp);
}

HRESULT CPythonPackage::CreateTool(REFGUID rguidPersistenceSlot) {
  if (closing_) return E_UNEXPECTED;
  // The environment passes the GUID under which the tool window was registered. Before SetSite
  // neither window object exists, which gives E_UNEXPECTED; an unknown GUID gives E_NOTIMPL.
  if (rguidPersistenceSlot == GUID_InteractiveShellToolWindow)
    return shell_window_ ? shell_window_->ShowShell() : E_UNEXPECTED;
  if (rguidPersistenceSlot == GUID_RunToolWindow) return run_window_ ? run_window_->ShowRunWindow() : E_UNEXPECTED;
  return E_NOTIMPL;
}

HRESULT CPythonPackage::ResetDefaults(DWORD) { return S_OK; }

HRESULT CPythonPackage::GetPropertyPage(REFGUID rguidPage, VSPROPSHEETPAGE* ppage) {
  if (!ppage) return E_POINTER;
  if (rguidPage != GUID_ProjectsPage) return E_NOTIMPL;
  *ppage = {};
  ppage->dwSize = 48;
  ppage->dwFlags = 128;
  // Template 10041 lies in the UI library, so the page needs that library's handle, which stays
  // valid until Close frees it.
  ppage->hInstance = resources_;
  ppage->wTemplateId = IDD_PROJECTS_PAGE;
  ppage->pfnDlgProc = &OptionsPage::DialogProc;
  ppage->pfnCallback = &OptionsPage::Callback;
  ppage->lParam = 0;
  return S_OK;
}

HRESULT CPythonPackage::QueryService(REFGUID guidService, REFIID riid, void** ppvObject) {
  if (closing_) return E_UNEXPECTED;
  if (!ppvObject) return E_INVALIDARG;
  *ppvObject = nullptr;
  if (guidService == SID_SInteractiveShell) {
    IUnknown* control = shell_window_ ? shell_window_->control() : nullptr;
    // The caller gets the control itself, not the package, and QueryInterface adds the reference
    // that the caller must release.
    return control ? control->QueryInterface(riid, ppvObject) : E_NOINTERFACE;
  }
  if (guidService == SID_SFileIsDirtyMonitor) return kx::project::FileDirtyMonitor()->QueryInterface(riid, ppvObject);
  if (guidService == SID_SKxRunWindow)
    return run_window_service_ ? run_window_service_->QueryInterface(riid, ppvObject) : E_NOINTERFACE;
  return E_NOINTERFACE;
}

HRESULT CPythonPackage::QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT*) {
  if (closing_) return E_UNEXPECTED;
  if (!cCmds || !prgCmds) return E_INVALIDARG;
  // Only the first command is answered, and only 4096 checks the command set.
  OLECMD& cmd = prgCmds[0];
  bool ours = pguidCmdGroup && *pguidCmdGroup == guidPythonPackageCmdSet;
  switch (cmd.cmdID) {
    case cmdidClearRunWindow:
      if (!ours) return OLECMDERR_E_UNKNOWNGROUP;
      [[fallthrough]];
    case cmdidPythonCookbook:
    case cmdidPythonResources:
    case cmdidShowInteractiveShell:
      cmd.cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
      return S_OK;
    default:
      return OLECMDERR_E_NOTSUPPORTED;
  }
}

HRESULT CPythonPackage::OpenWebPage(const char16_t* url) {
  kx::com::ComPtr<IVsWebBrowsingService> web;
  HRESULT hr = kx::vsip::QueryService(site_.Get(), SID_SVsWebBrowsingService, web.Put());
  if (FAILED(hr)) return hr;
  return web->Navigate(url, 0, nullptr);
}

HRESULT CPythonPackage::Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD, VARIANT*, VARIANT*) {
  if (closing_) return E_UNEXPECTED;
  // Here the group is checked for every command, so 4097 sent with another group is refused before
  // the switch.
  if (!pguidCmdGroup || *pguidCmdGroup != guidPythonPackageCmdSet) return OLECMDERR_E_UNKNOWNGROUP;
  switch (nCmdID) {
    case cmdidClearRunWindow:
      // Before the Run window exists there is nothing to clear.
      if (!run_window_ || !run_window_->Exists()) return OLECMDERR_E_NOTSUPPORTED;
      run_window_->ClearRunWindow();
      return S_OK;
    case cmdidPythonCookbook:
      OpenWebPage(kCookbookUrl);
      return S_OK;
    case cmdidPythonResources:
      OpenWebPage(kResourcesUrl);
      return S_OK;
    case cmdidShowInteractiveShell:
      if (shell_window_) shell_window_->ShowShell();
      return S_OK;
    default:
      return OLECMDERR_E_NOTSUPPORTED;
  }
}

}  // namespace kx::project
