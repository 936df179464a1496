#pragma once
// LanguagePackage: the package the environment loads from kxlangsvc. It
// offers the LanguageService as a service, supplies the options page and
// holds the two language options.
#include "langsvc/language_service.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/package.h"
#include "platform/vsip/service_provider.h"

namespace kx::langsvc {

// The UI resource library's file name (string 2 of this library).
inline constexpr const char* kUiLibraryName = "kxlangui.dll";

// The options page's dialog procedure and callback, as the page record names them.
std::intptr_t OptionsPageDialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
UINT OptionsPageCallback(HWND hwnd, UINT message, VSPROPSHEETPAGE* page);

class LanguagePackage final : public kx::com::Object<IVsPackage, IServiceProvider> {
 public:
  LanguagePackage() = default;

  // The package's site, for the options page.
  static IServiceProvider* CurrentSite();

  HRESULT SetSite(IServiceProvider* psp) override;
  HRESULT QueryClose(BOOL* pfCanClose) override;
  HRESULT Close() override;
  HRESULT GetAutomationObject(LPCOLESTR pszPropName, IDispatch** ppDisp) override;
  HRESULT CreateTool(REFGUID rguidPersistenceSlot) override;
  HRESULT ResetDefaults(DWORD grfFlags) override;
  HRESULT GetPropertyPage(REFGUID rguidPage, VSPROPSHEETPAGE* ppage) override;

  HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) override;

 private:
  kx::com::ComPtr<IServiceProvider> site_;
  kx::com::ComPtr<LanguageService> service_;
  DWORD cookie_ = 0;
  HINSTANCE ui_ = nullptr;
  bool closed_ = false;
};

}  // namespace kx::langsvc
