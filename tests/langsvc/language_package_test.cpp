// The language package: its registration, its siting by the environment, the
// language service it offers, and the options page.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/shell/environment.h"
#include "langsvc/guids.h"
#include "platform/com/object.h"
#include "platform/vsip/language_info.h"
#include "platform/win/registry.h"
#include "tests/style/style_component.h"
#include "tests/support/test_env.h"

namespace {

using kx::com::ComPtr;
using kx::langsvc::kLanguageGuid;

// Registers the language library through its exported entry points and reads the registry back,
// then starts an environment that finds the package through those keys. The same GUID names the
// package, the language and the service, so kGuid appears as key, value and service id alike. The
// second test follows one life: register, query the service, drive the options page by hand, let
// the posted commands run, close the package. Registration has to precede the first service query.
const std::string kGuid = kx::com::FormatGuid(kLanguageGuid);

// The handle is static, so the library is opened once and stays loaded for the whole run. A failed
// load and a missing entry point both give E_FAIL, so asserting S_OK covers both.
HRESULT CallLangsvc(const char* entry) {
  static void* lib = ::dlopen((kxtest::LibDir() / "libkxlangsvc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, entry));
  return fn ? fn() : E_FAIL;
}

// An empty name reads the key's default value. A missing value comes back as an empty optional,
// which compares unequal to an expected value, so the test fails instead of stopping.
std::optional<win::RegValue> Value(const std::string& key, const std::string& name = "") {
  return win::registry::GetValue(win::Hive::LocalMachine, key, name);
}

TEST(LanguagePackage, RegistersThePackageTheExtensionTheLanguageAndTheService) {
  for (const char* suffix : {"", "Exp"}) {
    SCOPED_TRACE(suffix);
    // The suffix is part of the root's name: "" gives ...\7.1 and "Exp" gives ...\7.1Exp. The
    // first round unsets the variable so that one inherited from the shell can't move the root.
    if (*suffix)
      ::setenv("EnvSdk_RootSuffix", suffix, 1);
    else
      ::unsetenv("EnvSdk_RootSuffix");
    const std::string root = std::string("Software\\Microsoft\\VisualStudio\\7.1") + suffix;
    ASSERT_EQ(CallLangsvc("DllRegisterServer"), S_OK);
    const std::string package = root + "\\Packages\\" + kGuid;
    EXPECT_EQ(Value(package), win::RegValue(std::string("Language Services Package for Python")));
    EXPECT_EQ(Value(package + "\\InprocServer32"), win::RegValue((kxtest::LibDir() / "libkxlangsvc.so").string()));
    EXPECT_EQ(Value(package + "\\SatelliteDll", "DllName"), win::RegValue(std::string("kxlangui.dll")));
    EXPECT_EQ(Value(package + "\\SatelliteDll", "Path"), win::RegValue(kxtest::LibDir().string()));
    EXPECT_EQ(Value(root + "\\Menus", kGuid), win::RegValue(std::string(",118,1")));
    EXPECT_EQ(Value(root + "\\Editors\\{8B382828-6202-11d1-8870-0000F87579D2}\\Extensions", "py"),
              win::RegValue(std::uint32_t(50)));
    EXPECT_EQ(Value(root + "\\Languages\\File Extensions\\.py"), win::RegValue(kGuid));
    EXPECT_EQ(Value(root + "\\Languages\\File Extensions\\.py", "Name"), win::RegValue(std::string("kxlangsvc Package")));
    const std::string lang = root + "\\Languages\\Language Services\\Python";
    EXPECT_EQ(Value(lang), win::RegValue(kGuid));
    // The first entry spells out std::pair to fix the element type; the bare braces after it could
    // not be deduced alone.
    for (auto [name, v] : {std::pair{"LangResID", 0u}, {"ShowCompletion", 1u}, {"ShowSmartIndent", 1u},
                          {"RequestStockColors", 0u}, {"ShowHotURLs", 0u}})
      EXPECT_EQ(Value(lang, name), win::RegValue(std::uint32_t(v))) << name;
    EXPECT_EQ(Value(lang, "Package"), win::RegValue(kGuid));
    EXPECT_EQ(Value(lang + "\\EditorToolsOptions\\LangSpecPage"), win::RegValue(std::string("#119")));
    EXPECT_EQ(Value(lang + "\\EditorToolsOptions\\LangSpecPage", "Page"),
              win::RegValue(kx::com::FormatGuid(kx::langsvc::kOptionsPageGuid)));
    EXPECT_EQ(Value(root + "\\Services\\" + kGuid), win::RegValue(kGuid));
    EXPECT_EQ(Value(root + "\\Services\\" + kGuid, "Name"),
              win::RegValue(std::string("SID_Skxlangsvc Language Service for Python")));

    // The suffix is still set here, so unregistering has to clean the root that was just filled,
    // not the plain one.
    ASSERT_EQ(CallLangsvc("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(win::registry::KeyExists(win::Hive::LocalMachine, package));
    EXPECT_FALSE(win::registry::KeyExists(win::Hive::LocalMachine, lang));
    // The root's keys are never removed.
    EXPECT_TRUE(win::registry::KeyExists(win::Hive::LocalMachine, root));
  }
  ::unsetenv("EnvSdk_RootSuffix");
}

// Receives the commands the options page posts.
class Recorder final : public kx::com::Object<IOleCommandTarget> {
 public:
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD[], OLECMDTEXT*) override { return S_OK; }
  HRESULT Exec(const GUID*, DWORD id, DWORD, VARIANT* in, VARIANT*) override {
    // An argument that is absent or not a VT_I4 is recorded as -1, which keeps it apart from a
    // real 0 or 1.
    seen.push_back({id, in && in->vt == VT_I4 ? in->lVal : -1});
    return S_OK;
  }
  std::vector<std::pair<DWORD, LONG>> seen;
};

TEST(LanguagePackage, TheEnvironmentLoadsItForTheLanguageService) {
  kxtest::RegisterStyleComponent();
  ASSERT_EQ(CallLangsvc("DllRegisterServer"), S_OK);
  kx::host::Environment env;
  // Asked for the service, the environment loads and sites the package.
  ComPtr<IVsLanguageInfo> language;
  ASSERT_EQ(env.QueryService(kLanguageGuid, language.Put()), S_OK);
  ComPtr<IVsPackage> package;
  ASSERT_EQ(env.FindPackage(kLanguageGuid, package.Put()), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(language->GetLanguageName(&name), S_OK);
  // The view reads the BSTR's own memory, so the string is freed after the comparison. The caller
  // owns it.
  EXPECT_EQ(kx::com::BstrView(name), u"Python");
  SysFreeString(name);

  auto sp = package.As<IServiceProvider>();
  ComPtr<IUnknown> other;
  // The package answers for its language service alone: another service id is refused, and so is a
  // null result pointer even with the right id.
  EXPECT_EQ(sp->QueryService(kx::langsvc::kOptionsPageGuid, IID_IUnknown, other.PutVoid()), E_NOTIMPL);
  EXPECT_EQ(sp->QueryService(kLanguageGuid, IID_IUnknown, nullptr), E_INVALIDARG);
  ComPtr<IVsLanguageInfo> again;
  ASSERT_EQ(sp->QueryService(kLanguageGuid, kx::com::IidOf<IVsLanguageInfo>(), again.PutVoid()), S_OK);
  // Equal pointers show that the package keeps one language service and doesn't build a new one
  // for a second query.
  EXPECT_EQ(again.Get(), language.Get());

  VSPROPSHEETPAGE page{};
  ASSERT_EQ(package->GetPropertyPage(kx::langsvc::kOptionsPageGuid, &page), S_OK);
  EXPECT_EQ(page.dwSize, 48u);
  EXPECT_EQ(page.dwFlags, 128u);
  EXPECT_EQ(page.wTemplateId, 121);
  EXPECT_NE(page.pfnDlgProc, nullptr);
  EXPECT_NE(page.pfnCallback, nullptr);
  // The language GUID is valid as a service but names no page. The same structure is used again
  // below, so this refused call must leave the dialog procedure in it.
  EXPECT_EQ(package->GetPropertyPage(kLanguageGuid, &page), E_NOTIMPL);
  BOOL canClose = FALSE;
  EXPECT_EQ(package->QueryClose(&canClose), S_OK);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(package->ResetDefaults(0), S_OK);

  // The page as the environment drives it: with nothing stored both boxes
  // are on; a click on 123 and Apply store the options and tell the views.
  auto recorder = kx::com::Make<Recorder>();
  env.AddCommandTarget(kLanguageGuid, recorder.Get());
  const std::string key = env.registry_root() + "\\Kestrix\\Python";
  EXPECT_FALSE(win::registry::GetNumber(win::Hive::CurrentUser, key, "Value123"));
  // No window stands behind this handle. The messages are passed straight to the procedure, in the
  // order a real dialog would get them.
  HWND dialog = reinterpret_cast<HWND>(0x1234);
  // Laid out like NMHDR, which message 0x004E (WM_NOTIFY) passes by address in its last parameter.
  struct {
    HWND from;
    std::uintptr_t id;
    int code;
  } apply{dialog, 0, -202};
  EXPECT_EQ(page.pfnDlgProc(dialog, 0x0110, 0, 0), 1);  // WM_INITDIALOG
  page.pfnDlgProc(dialog, 0x0111, 123, 0);              // WM_COMMAND: box 123 clicked
  EXPECT_EQ(page.pfnDlgProc(dialog, 0x004E, 0, reinterpret_cast<LPARAM>(&apply)), 1);  // PSN_APPLY
  page.pfnDlgProc(dialog, 0x0002, 0, 0);                // WM_DESTROY
  // The click turned box 123 from on to off, hence 0; box 122 was not touched, yet Apply stores
  // its 1 too.
  EXPECT_EQ(win::registry::GetNumber(win::Hive::CurrentUser, key, "Value123"), 0u);
  EXPECT_EQ(win::registry::GetNumber(win::Hive::CurrentUser, key, "Value122"), 1u);
  // The page posts its commands, so the pending work has to run before the recorder is read.
  env.RunPending();
  EXPECT_EQ(recorder->seen, (std::vector<std::pair<DWORD, LONG>>{{258, 1}, {259, 1}}));

  // The service references go first. The package and its provider are still held, so the
  // E_UNEXPECTED after Close comes from a live object.
  language.Reset();
  again.Reset();
  ASSERT_EQ(package->Close(), S_OK);
  EXPECT_EQ(sp->QueryService(kLanguageGuid, IID_IUnknown, other.PutVoid()), E_UNEXPECTED);
  env.Close();
}

}  // namespace
