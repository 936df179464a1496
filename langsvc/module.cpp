// The library's COM entry points: the language package's class object,
// unloading and self-registration under the environment's registry root.
#include <exception>
#include <filesystem>
#include <string>

#include "langsvc/guids.h"
#include "langsvc/language_options.h"
#include "langsvc/language_package.h"
#include "platform/com/classfactory.h"
#include "platform/vsip/shell.h"
#include "platform/win/module_file.h"
#include "platform/win/registrar.h"

namespace {

// A registrar script with two kinds of placeholder. Script swaps the bare words REGROOTBEGIN and
// REGROOTEND for nested keys, and the %NAME% marks take their values from Replacements, so a new
// mark needs an entry there. NoRemove stands on keys shared with other packages, which must
// outlive this one; ForceRemove clears the package's own key before it is written again.
constexpr char kRegistryScript[] = R"(HKLM
{
  REGROOTBEGIN
    NoRemove Packages
    {
      ForceRemove %SID_SLangSvc% = s 'Language Services Package for Python'
      {
        InprocServer32 = s '%MODULE%'
        SatelliteDll
        {
          val DllName = s '%SATDLL%'
          val Path = s '%RESOURCES%'
        }
      }
    }
    NoRemove Menus
    {
      val %SID_SLangSvc% = s ',118,1'
    }
    NoRemove Editors
    {
      NoRemove {8B382828-6202-11d1-8870-0000F87579D2}
      {
        NoRemove Extensions
        {
          val py = d 50
        }
      }
    }
    NoRemove Languages
    {
      NoRemove 'File Extensions'
      {
        '.py' = s '%SID_SLangSvc%'
        {
          val Name = s 'kxlangsvc Package'
        }
      }
      NoRemove 'Language Services'
      {
        Python = s '%SID_SLangSvc%'
        {
          val LangResID = d 0
          val Package = s '%SID_SLangSvc%'
          val ShowCompletion = d 1
          val ShowSmartIndent = d 1
          val RequestStockColors = d 0
          val ShowHotURLs = d 0
          EditorToolsOptions
          {
            LangSpecPage = s '#%IDS_LANG_SPEC_PAGE%'
            {
              val Package = s '%SID_SLangSvc%'
              val Page = s '%GUID_LangSpecPage%'
            }
          }
        }
      }
    }
    NoRemove Services
    {
      %SID_SLangSvc% = s '%SID_SLangSvc%'
      {
        val Name = s 'SID_Skxlangsvc Language Service for Python'
      }
    }
  REGROOTEND
}
)";

// The registry root as nested keys that unregistration never removes.
std::string Script() {
  std::string root = kx::vsip::EnvironmentRegistryRoot();
  std::string begin, end;
  std::size_t start = 0;
  // For the root A\B the first pass takes A and moves start to 2; the second finds no backslash,
  // takes B and sets start to 4, past the size of 3, which ends the loop. The result opens
  // NoRemove 'A' and inside it NoRemove 'B', with two closing braces in end.
  while (start <= root.size()) {
    std::size_t slash = root.find('\\', start);
    if (slash == std::string::npos) slash = root.size();
    std::string name = root.substr(start, slash - start);
    std::string quoted;
    // Names go into the script in single quotes, so a quote inside one is doubled: a'b is written
    // as 'a''b'.
    for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    begin += "NoRemove '" + quoted + "'\n  {\n";
    end += "}\n";
    start = slash + 1;
  }
  std::string script = kRegistryScript;
  // 12 and 10 are the lengths of the two marker words and must change with them. If a marker is
  // gone from the script, find gives npos and replace throws, which the entry points report as a
  // failed registration.
  script.replace(script.find("REGROOTBEGIN"), 12, begin);
  script.replace(script.find("REGROOTEND"), 10, end);
  return script;
}

win::registrar::Replacements Replacements() {
  const std::filesystem::path module = win::ModuleFileOf(reinterpret_cast<const void*>(&Replacements));
  // For a library at C:\X\bin\a.dll, RESOURCES becomes C:\X\bin and INSTALL_PATH becomes C:\X.
  const std::filesystem::path resources = module.parent_path();
  return {{"MODULE", module.string()},
          {"RESOURCES", resources.string()},
          {"INSTALL_PATH", resources.parent_path().string()},
          {"SATDLL", kx::langsvc::kUiLibraryName},
          {"IDS_LANG_SPEC_PAGE", std::to_string(kx::langsvc::kIdsOptionsPageTitle)},
          {"SID_SLangSvc", kx::com::FormatGuid(kx::langsvc::kLanguageGuid)},
          {"GUID_LangSpecPage", kx::com::FormatGuid(kx::langsvc::kOptionsPageGuid)}};
}

}  // namespace

// One class is served, under the same identifier that the script uses for the package key and its
// InprocServer32 entry; the two must stay equal for the environment to create the package.
KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return kx::com::GetClassObject(
      rclsid, riid, ppv, {kx::com::ClassEntry::Of<kx::langsvc::LanguagePackage>(kx::langsvc::kLanguageGuid)});
}

KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }

KX_COM_EXPORT HRESULT DllRegisterServer() {
  // Script and Replacements are evaluated inside the try, so a failure while finding the registry
  // root or the module path is also turned into a result code instead of an exception crossing the
  // COM boundary.
  try {
    win::registrar::Register(Script(), Replacements());
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}

KX_COM_EXPORT HRESULT DllUnregisterServer() {
  try {
    // Takes the same script and replacements as registration, so a key added to the script is
    // covered in both directions.
    win::registrar::Unregister(Script(), Replacements());
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}
