#include "host/lsp/language_options.h"

#include <exception>

#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "platform/win/resources.h"

namespace kx::lsp {
namespace {

constexpr unsigned kBackgroundCheck = 122, kOutlining = 123;
constexpr UINT kWmInitDialog = 0x0110, kWmCommand = 0x0111, kWmNotify = 0x004E, kWmDestroy = 0x0002;
constexpr int kPsnApply = -202;

// The options as stored (the page shows the same): HKCU\<root>\<options key>,
// "Value122" and "Value123", on unless stored as something else than 1.
bool Stored(const std::string& key, unsigned option) {
  try {
    auto v = win::registry::GetNumber(win::Hive::CurrentUser, key, "Value" + std::to_string(option));
    return !v || *v == 1;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

HRESULT SetLanguageOptions(EditorHost& host, std::optional<bool> backgroundChecking, std::optional<bool> outlining) {
  if (!backgroundChecking && !outlining) return S_OK;
  kx::com::ComPtr<IVsLanguageInfo> language;
  HRESULT hr = host.Language(language.Put());
  if (FAILED(hr)) return hr;
  IVsPackage* package = host.package();
  if (!package) return E_FAIL;
  // The page the language registered, as Tools/Options finds it.
  const std::string root = host.environment().registry_root();
  std::optional<GUID> pageGuid;
  try {
    if (auto text = win::registry::GetString(win::Hive::LocalMachine,
                                             root + "\\Languages\\Language Services\\Python\\EditorToolsOptions\\LangSpecPage",
                                             "Page"))
      pageGuid = kx::com::ParseGuid(*text);
  } catch (const std::exception&) {
  }
  if (!pageGuid) return E_FAIL;
  VSPROPSHEETPAGE page{};
  hr = package->GetPropertyPage(*pageGuid, &page);
  if (FAILED(hr) || !page.pfnDlgProc) return FAILED(hr) ? hr : E_FAIL;
  // The options key is the language's UI library's string 120.
  std::optional<std::u16string> keyName;
  try {
    if (auto ui = win::LoadResourceLibrary("kxlangui", reinterpret_cast<const void*>(&SetLanguageOptions)))
      keyName = ui->String(120);
  } catch (const win::ResourceError&) {
  }
  if (!keyName) return E_FAIL;
  const std::string key = root + "\\" + win::Utf16ToUtf8(*keyName);

  HWND dialog = reinterpret_cast<HWND>(&page);  // a handle of its own for the page's life
  page.pfnDlgProc(dialog, kWmInitDialog, 0, 0);
  auto set = [&](unsigned id, std::optional<bool> want) {
    if (want && *want != Stored(key, id)) page.pfnDlgProc(dialog, kWmCommand, id, 0);  // a click on the box
  };
  set(kBackgroundCheck, backgroundChecking);
  set(kOutlining, outlining);
  struct {
    HWND from;
    std::uintptr_t id;
    int code;
  } apply{dialog, 0, kPsnApply};
  page.pfnDlgProc(dialog, kWmNotify, 0, reinterpret_cast<LPARAM>(&apply));
  page.pfnDlgProc(dialog, kWmDestroy, 0, 0);
  return S_OK;
}

}  // namespace kx::lsp
