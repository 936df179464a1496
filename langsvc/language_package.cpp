/*
 * Connects the language service and its options page to the editor's environment. SetSite offers
 * the service and loads the options, QueryService creates the service on first demand, and Close
 * undoes it all in reverse dependency. The dialog procedure is a free function without a package
 * pointer, so it reaches the site through g_site and finds its page by window handle, both guarded
 * by g_mu.
 */
#include "langsvc/language_package.h"

#include <map>
#include <memory>
#include <mutex>

#include "langsvc/guids.h"
#include "langsvc/language_options.h"
#include "platform/vsip/shell.h"
#include "platform/win/codepage.h"
#include "platform/win/resources.h"

namespace kx::langsvc {
namespace {

constexpr UINT kWmInitDialog = 0x0110;
constexpr UINT kWmCommand = 0x0111;
constexpr UINT kWmNotify = 0x004E;
constexpr UINT kWmHelp = 0x0053;
constexpr UINT kWmDestroy = 0x0002;
constexpr int kPsnApply = -202;

// Laid out like the Win32 NMHDR, because the lparam of a notify message is cast to it. The code is
// signed here so that it compares with -202.
struct NotifyHeader {
  HWND from;
  std::uintptr_t id;
  int code;
};

std::mutex g_mu;
IServiceProvider* g_site = nullptr;  // the sited package's, while it is sited

// Never deleted, so the map outlives static destruction. Callers must hold g_mu.
std::map<HWND, std::unique_ptr<LanguageOptionsPage>>& Pages() {
  static auto* pages = new std::map<HWND, std::unique_ptr<LanguageOptionsPage>>;
  return *pages;
}

std::string OptionsKey(const std::optional<win::ResourceLibrary>& ui) {
  // Without the library or the string, the key falls back to Kestrix\Python below the
  // environment's root.
  std::optional<std::u16string> name = ui ? ui->String(kIdsOptionsKey) : std::nullopt;
  std::string key = kx::vsip::EnvironmentRegistryRoot() + "\\";
  key += name ? win::Utf16ToUtf8(*name) : std::string("Kestrix\\Python");
  return key;
}

}  // namespace

std::intptr_t OptionsPageDialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Held for the whole message, Apply included. The mutex is not recursive, so nothing called
  // below may re-enter this procedure or CurrentSite on the same thread.
  std::lock_guard lock(g_mu);
  auto& pages = Pages();
  switch (message) {
    case kWmInitDialog: {
      // g_site is null when no package is sited; the page then works but cannot notify views.
      auto page = std::make_unique<LanguageOptionsPage>(g_site);
      page->Load();
      pages[hwnd] = std::move(page);
      return 1;
    }
    case kWmCommand: {
      // A click on a check box flips it.
      auto it = pages.find(hwnd);
      if (it == pages.end()) return 0;
      // The low word of wparam holds the control id.
      const unsigned control = static_cast<unsigned>(wparam & 0xFFFF);
      it->second->SetChecked(control, !it->second->Checked(control));
      return 1;
    }
    case kWmNotify: {
      auto it = pages.find(hwnd);
      auto* header = reinterpret_cast<const NotifyHeader*>(lparam);
      if (it == pages.end() || !header || header->code != kPsnApply) return 0;
      it->second->Apply();
      return 1;
    }
    case kWmHelp:
      return 1;
    case kWmDestroy:
      // Changes that were not applied are lost with the page.
      pages.erase(hwnd);
      return 0;
  }
  return 0;
}

// A nonzero return lets the property sheet create the page. The function's address is also what
// the resource loaders are given.
UINT OptionsPageCallback(HWND, UINT, VSPROPSHEETPAGE*) { return 1; }

IServiceProvider* LanguagePackage::CurrentSite() {
  std::lock_guard lock(g_mu);
  return g_site;
}

HRESULT LanguagePackage::SetSite(IServiceProvider* psp) {
  if (closed_) return E_UNEXPECTED;
  if (!psp) return E_INVALIDARG;
  site_ = psp;
  {
    std::lock_guard lock(g_mu);
    g_site = psp;
  }
  // The standard siting: the language service is offered to the environment.
  kx::com::ComPtr<IProfferService> proffer;
  HRESULT hr = kx::vsip::QueryService(psp, SID_SProfferService, proffer.Put());
  if (SUCCEEDED(hr) && proffer) hr = proffer->ProfferService(kLanguageGuid, this, &cookie_);
  // An environment without a proffer service is accepted; any other failure ends siting before the
  // options are loaded.
  if (FAILED(hr) && hr != E_NOTIMPL && hr != E_NOINTERFACE) return hr;

  // The options object is made once per process, at the first siting.
  static std::once_flag options;
  std::call_once(options, [] {
    std::optional<win::ResourceLibrary> ui;
    try {
      // A failed load leaves ui empty, and OptionsKey then uses its fallback.
      ui = win::LoadResourceLibrary("kxlangui", reinterpret_cast<const void*>(&OptionsPageCallback));
    } catch (const win::ResourceError&) {
    }
    LanguageOptions::Instance().Load(OptionsKey(ui));
  });
  return S_OK;
}

HRESULT LanguagePackage::QueryClose(BOOL* pfCanClose) {
  if (!pfCanClose) return E_POINTER;
  *pfCanClose = TRUE;
  return S_OK;
}

HRESULT LanguagePackage::Close() {
  if (closed_) return S_OK;
  // Set before the teardown, so a repeated Close returns at once and QueryService cannot create a
  // new service meanwhile.
  closed_ = true;
  if (service_) service_->Close();
  service_.Reset();
  // Revoking needs the site, so site_ is released only further down.
  if (cookie_ && site_) {
    kx::com::ComPtr<IProfferService> proffer;
    if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SProfferService, proffer.Put())) && proffer)
      proffer->RevokeService(cookie_);
  }
  cookie_ = 0;
  {
    std::lock_guard lock(g_mu);
    // Another package may have been sited since; its pointer must stay. g_site holds no reference,
    // so it is cleared before site_ lets go.
    if (g_site == site_.Get()) g_site = nullptr;
  }
  site_.Reset();
  if (ui_) win::FreeResourceHandle(ui_);
  ui_ = nullptr;
  return S_OK;
}

HRESULT LanguagePackage::GetAutomationObject(LPCOLESTR, IDispatch** ppDisp) {
  if (ppDisp) *ppDisp = nullptr;
  return E_NOTIMPL;
}

HRESULT LanguagePackage::CreateTool(REFGUID) { return E_NOTIMPL; }

HRESULT LanguagePackage::ResetDefaults(DWORD) { return S_OK; }

HRESULT LanguagePackage::GetPropertyPage(REFGUID rguidPage, VSPROPSHEETPAGE* ppage) {
  if (rguidPage != kOptionsPageGuid) return E_NOTIMPL;
  if (!ppage) return E_POINTER;
  // Loaded for the first page request and reused until Close frees it.
  if (!ui_) ui_ = win::LoadResourceHandle(win::ResourceFolderFor(reinterpret_cast<const void*>(&OptionsPageCallback)) /
                                          "kxlangui.txt");
  *ppage = VSPROPSHEETPAGE{};
  ppage->dwSize = 48;
  ppage->dwFlags = 128;
  ppage->hInstance = ui_;
  ppage->wTemplateId = static_cast<WORD>(kOptionsDialog);
  ppage->pfnDlgProc = &OptionsPageDialogProc;
  ppage->pfnCallback = &OptionsPageCallback;
  return S_OK;
}

HRESULT LanguagePackage::QueryService(REFGUID guidService, REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_INVALIDARG;
  *ppvObject = nullptr;
  if (closed_) return E_UNEXPECTED;
  if (guidService != kLanguageGuid) return E_NOTIMPL;
  // One service is shared by all callers. It is made only now and needs site_, so SetSite has to
  // come first.
  if (!service_) service_ = kx::com::Make<LanguageService>(static_cast<IVsPackage*>(this), site_.Get());
  // The caller gets a reference of its own, while service_ keeps the package's until Close.
  return service_->QueryInterface(riid, ppvObject);
}

}  // namespace kx::langsvc
