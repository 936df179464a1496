/*
 * Writes and removes the package's registry entries by running a fixed list of registrar scripts.
 * UpdateRegistry collects the variables for a module path and passes them with the list to
 * RunScripts. That function puts the environment's root keys into each script as text and then
 * lets the registrar register or unregister it. Variables such as %MODULE% are left for the
 * registrar to fill in; only the two REGROOT markers are replaced beforehand, because they stand
 * for script structure.
 */
#include "project/package/registration.h"

#include <filesystem>

#include "platform/com/guid.h"
#include "platform/vsip/shell.h"
#include "platform/win/registry.h"
#include "platform/win/resources.h"
#include "project/package/package_ids.h"

namespace kx::project {
namespace {

// ForceRemove deletes a key with all its contents before creating it again, so it is used on keys
// that belong to this package. NoRemove marks keys shared with others, such as Packages or
// Services, which must survive unregistering. A doubled percent sign stands for a literal one: the
// open command's "%%1" is stored as "%1", which the Windows shell replaces with the file's path.
constexpr const char* kPackageScript = R"(
HKCR
{
  ForceRemove '.pythonproj' = s 'PythonProjectFile'
  {
    val 'Content Type' = s 'text/plain'
    ShellNew
    {
      val NullFile = s ''
    }
  }
  ForceRemove PythonProjectFile = s 'Kestrix Project File'
  {
    DefaultIcon = s '%MODULE%,%PROJECT_FILE_ICON%'
    shell
    {
      open = s '&Open in Visual Studio'
      {
        command = s '%DEVENV_EXE% "%%1"'
      }
    }
  }
}
HKLM
{
%REGROOTBEGIN%
  NoRemove Menus
  {
    val '{%PROJECT_PACKAGE%}' = s ',%SAMPLE_MENU%,1'
  }
  NoRemove Packages
  {
    ForceRemove '{%PROJECT_PACKAGE%}' = s 'Kestrix Project Package'
    {
      InprocServer32 = s '%MODULE%'
      val CompanyName = s 'Mavrel'
      val ProductName = s 'Kestrix Project Package'
      val ProductVersion = s '7.0'
      val MinEdition = s 'standard'
      val ID = d 1
      SatelliteDll
      {
        val DllName = s '%SATDLL%'
        val Path = s '%RESOURCES%'
      }
      Automation
      {
        val PythonProjects = s ''
      }
      AutomationEvents
      {
        val PythonProjectsEvents = s ''
        val PythonProjectItemsEvents = s ''
      }
    }
  }
  NoRemove Projects
  {
    ForceRemove '{%PROJECT_TYPE%}' = s 'Kestrix Project'
    {
      val DisplayName = s '#2'
      val Package = s '{%PROJECT_PACKAGE%}'
      val ProjectTemplatesDir = s '%INSTALL_PATH%/Templates/Projects'
      val ItemTemplatesDir = s '%INSTALL_PATH%/Templates/ProjectItems'
      val WizardsDir = s '%INSTALL_PATH%/Wizards'
      val DisplayProjectFileExtensions = s '#3'
      val DefaultProjectExtension = s 'pythonproj'
      val PossibleProjectExtensions = s '.pythonproj'
      Filters
      {
        '1' = s '#4'
        '2' = s '#5'
      }
      AddItemTemplates
      {
        TemplateDirs
        {
          '{%PROJECT_PACKAGE%}'
          {
            '/1' = s 'FileTemplates'
            {
              val TemplatesDir = s '%INSTALL_PATH%/FileTemplates'
              val SortPriority = d 100
            }
          }
        }
      }
    }
    NoRemove '{A2FE74E1-B743-11d0-AE1A-00A0C90FFFC3}'
    {
      NoRemove AddItemTemplates
      {
        NoRemove TemplateDirs
        {
          ForceRemove '{%PROJECT_PACKAGE%}'
          {
            '/1' = s 'FileTemplates'
            {
              val TemplatesDir = s '%INSTALL_PATH%/FileTemplates'
              val SortPriority = d 100
            }
          }
        }
      }
    }
  }
  NoRemove NewProjectTemplates
  {
    NoRemove TemplateDirs
    {
      ForceRemove '{%PROJECT_PACKAGE%}'
      {
        '/1' = s '#7'
        {
          val TemplatesDir = s '%INSTALL_PATH%/Templates/Projects'
          val SortPriority = d 41
        }
      }
    }
  }
  NoRemove InstalledProducts
  {
    ForceRemove Kestrix
    {
      val Package = s '{%PROJECT_PACKAGE%}'
      val UseInterface = d 1
    }
  }
  NoRemove OutputWindow
  {
    ForceRemove '{%OUTPUTPANEGUID%}' = s '#%IDS_OFFICIALNAME%'
    {
      val Package = s '{%PROJECT_PACKAGE%}'
      val InitiallyInvisible = d 1
      val Name = s '%LANGUAGE% Output'
    }
  }
  NoRemove Services
  {
    ForceRemove '%SID_SFileIsDirtyMonitor%' = s '{%PROJECT_PACKAGE%}'
    {
      val Name = s 'Kestrix File Dirty Monitor'
    }
  }
%REGROOTEND%
}
)";

// ForceRemove on SOFTWARE\Mavrel\Kestrix acts on the key named by kSettingsKey, so settings stored
// there do not outlast a registration. That part sits outside the root markers because its path
// starts directly at HKLM, not below the environment's root.
constexpr const char* kToolWindowScript = R"(
HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Mavrel
    {
      ForceRemove Kestrix
    }
  }
%REGROOTBEGIN%
  NoRemove ToolWindows
  {
    ForceRemove '{B88738AB-0713-4DBB-A29F-053193CCEB81}' = s '{%PROJECT_PACKAGE%}'
    {
      val Name = s 'Python Interactive Shell'
      val Style = s 'Tabbed'
      val Orientation = s 'Bottom'
      val Float = s '300,100,700,400'
      val Window = s '{F07761AF-DD5A-4844-9133-EF4EF0C48450}'
    }
  }
  NoRemove Services
  {
    ForceRemove '%SID_SInteractiveShell%' = s '{%PROJECT_PACKAGE%}'
    {
      val Name = s 'Python Interactive Shell'
    }
  }
%REGROOTEND%
}
)";

// The name ending in .1 is the versioned ProgID; the one without it points there through CurVer.
// Both lead to the same class id, under which COM finds the module to load. PROPERTY_PAGE comes
// without braces, so the script adds them.
constexpr const char* kLaunchPageScript = R"(
HKCR
{
  ForceRemove RazuroRed.LaunchPPG.1 = s 'LaunchPPG Class'
  {
    CLSID = s '{%PROPERTY_PAGE%}'
  }
  ForceRemove RazuroRed.LaunchPPG = s 'LaunchPPG Class'
  {
    CLSID = s '{%PROPERTY_PAGE%}'
    CurVer = s 'RazuroRed.LaunchPPG.1'
  }
  NoRemove CLSID
  {
    ForceRemove '{%PROPERTY_PAGE%}' = s 'LaunchPPG Class'
    {
      ProgID = s 'RazuroRed.LaunchPPG.1'
      VersionIndependentProgID = s 'RazuroRed.LaunchPPG'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
  }
}
)";

// CLSID_CustomPPG already carries its braces, unlike PROPERTY_PAGE above. Adding braces here as
// well would double them and COM would not find the class.
constexpr const char* kCustomPageScript = R"(
HKCR
{
  ForceRemove RazuroRed.CustomPPG.1 = s 'CustomPPG Class'
  {
    CLSID = s '%CLSID_CustomPPG%'
  }
  ForceRemove RazuroRed.CustomPPG = s 'CustomPPG Class'
  {
    CLSID = s '%CLSID_CustomPPG%'
    CurVer = s 'RazuroRed.CustomPPG.1'
  }
  NoRemove CLSID
  {
    ForceRemove '%CLSID_CustomPPG%' = s 'CustomPPG Class'
    {
      ProgID = s 'RazuroRed.CustomPPG.1'
      VersionIndependentProgID = s 'RazuroRed.CustomPPG'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
  }
}
)";

// The Page value has to equal the GUID that CPythonPackage::GetPropertyPage accepts, or the page
// is refused with E_NOTIMPL. The page's title becomes '#51', a number in the UI library.
constexpr const char* kOptionsPageScript = R"(
HKLM
{
%REGROOTBEGIN%
  NoRemove ToolsOptionsPages
  {
    NoRemove Projects
    {
      ForceRemove Kestrix = s '#%IDS_PROJECTS_PAGE%'
      {
        val Package = s '{%PROJECT_PACKAGE%}'
        val Page = s '%GUID_ProjectsPage%'
      }
    }
  }
%REGROOTEND%
}
)";

// The key's name is the GUID that CreateTool compares to show the Run window, and its default
// value names the package that is asked for it.
constexpr const char* kRunWindowScript = R"(
HKLM
{
%REGROOTBEGIN%
  NoRemove ToolWindows
  {
    ForceRemove '%GUID_RunToolWindow%' = s '{%PROJECT_PACKAGE%}'
    {
      val Name = s 'Python Run'
      val Float = s '100,100,600,400'
      val Orientation = s 'Right'
      val Style = s 'Tabbed'
      val Window = s '{65482c72-defa-41b7-902c-11c091889c83}'
    }
  }
%REGROOTEND%
}
)";

// Drops the first and last character, the braces, for variables that the scripts put between
// braces of their own.
std::string Bare(const GUID& g) {
  std::string s = kx::com::FormatGuid(g);
  return s.substr(1, s.size() - 2);
}

std::vector<std::string> RootNames(const std::string& root) {
  std::vector<std::string> names;
  std::string part;
  // The added backslash ends the last name, which would otherwise be lost. Empty parts are
  // skipped, so \A\\B gives just A and B.
  for (char c : root + "\\") {
    if (c != '\\') {
      part += c;
    } else if (!part.empty()) {
      names.push_back(part);
      part.clear();
    }
  }
  return names;
}

// Places the root's key openings into the script text before the registrar
// reads it: they are script, not a value.
std::string WithRoot(std::string script, const std::string& root) {
  for (auto [name, text] : {std::pair{"%REGROOTBEGIN%", RegistryRootBegin(root)},
                            std::pair{"%REGROOTEND%", RegistryRootEnd(root)}}) {
    // Each search starts again at the beginning until no marker is left. A script without markers,
    // such as the Launch page's, comes back unchanged.
    for (std::size_t pos; (pos = script.find(name)) != std::string::npos;) script.replace(pos, std::strlen(name), text);
  }
  return script;
}

}  // namespace

const std::vector<RegistryScript>& RegistrationScripts() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. RunScripts follows this order and uses the names in its error texts.
  static const std::vector<RegistryScript> scripts = {
      {"package", kPackageScript},           {"tool windows", kToolWindowScript},
      {"Launch page", kLaunchPageScript},    {"Custom page", kCustomPageScript},
      {"Options page", kOptionsPageScript},  {"Run window", kRunWindowScript},
  };
  return scripts;
}

// The root SOFTWARE\Microsoft\VisualStudio\7.1 gives four nested key openings, each with an open
// brace that RegistryRootEnd must close. They are marked NoRemove because these keys belong to the
// environment and must stay when the package is unregistered.
std::string RegistryRootBegin(const std::string& root) {
  std::string out;
  for (const auto& name : RootNames(root)) {
    std::string quoted;
    for (char c : name) {
      // The name stands between single quotes and is still read for variables, so both special
      // characters are doubled: a'b%c becomes a''b%%c.
      if (c == '\'') quoted += "''";
      else if (c == '%') quoted += "%%";
      else quoted += c;
    }
    out += "NoRemove '" + quoted + "'\n{\n";
  }
  return out;
}

std::string RegistryRootEnd(const std::string& root) {
  std::string out;
  // Counts the names with the same split as the openings, so the braces balance; an empty root
  // gives none on either side.
  for (std::size_t i = 0; i < RootNames(root).size(); ++i) out += "}\n";
  return out;
}

win::registrar::Replacements RegistrationVariables(const std::string& module) {
  std::string folder = std::filesystem::path(module).parent_path().string();
  std::string devenv = "devenv.exe";
  try {
    if (auto dir = win::registry::GetString(win::Hive::LocalMachine, "SOFTWARE\\Microsoft\\VisualStudio\\7.1",
                                            "InstallDir"))
      devenv = "\"" + *dir + "devenv.exe\"";
  } catch (const std::exception&) {
  }
  // Whether a GUID goes through Bare or FormatGuid depends on the scripts: those written there as
  // '{%NAME%}' must be bare, the others need their braces.
  return {
      {"IDS_OFFICIALNAME", "31"},
      {"IDS_PRODUCTDETAILS", "32"},
      {"PROJECT_FILE_ICON", "206"},
      {"IDS_PROJECTS_PAGE", "51"},
      {"SAMPLE_MENU", "1203"},
      {"OUTPUTPANEGUID", Bare(OUTPUTPANEGUID)},
      {"PROJECT_PACKAGE", Bare(CLSID_ProjectPackage)},
      {"PROJECT_TYPE", Bare(GUID_PythonProjectType)},
      {"PROPERTY_PAGE", Bare(CLSID_LaunchPPG)},
      {"GUID_ProjectsPage", kx::com::FormatGuid(GUID_ProjectsPage)},
      {"SID_SFileIsDirtyMonitor", kx::com::FormatGuid(SID_SFileIsDirtyMonitor)},
      {"GUID_RunToolWindow", kx::com::FormatGuid(GUID_RunToolWindow)},
      {"CLSID_CustomPPG", kx::com::FormatGuid(CLSID_CustomPPG)},
      {"SID_SInteractiveShell", kx::com::FormatGuid(SID_SInteractiveShell)},
      // The UI library is a resource file of the installation's resource folder.
      {"RESOURCES", win::ResourceFolderFor(reinterpret_cast<const void*>(&RegistrationVariables)).string()},
      {"SATDLL", "kxprojectui.Dll"},
      {"INSTALL_PATH", folder},
      {"LANGUAGE", "Python"},
      {"EXTENSION", "pythonproj"},
      {"DEVENV_EXE", devenv},
      {"MODULE", module},
  };
}

HRESULT UpdateRegistry(bool do_register, const std::string& module, std::string* error) {
  return RunScripts(RegistrationScripts(), do_register, RegistrationVariables(module), error);
}

HRESULT RunScripts(const std::vector<RegistryScript>& scripts, bool do_register,
                   const win::registrar::Replacements& variables, std::string* error) {
  // Read once, so that all scripts of a run work under the same root.
  std::string root = kx::vsip::EnvironmentRegistryRoot();
  for (const auto& script : scripts) {
    try {
      std::string text = WithRoot(script.text, root);
      if (do_register) win::registrar::Register(text, variables);
      else win::registrar::Unregister(text, variables);
    } catch (const std::exception& e) {
      if (error) *error = std::string(script.name) + " script: " + e.what();
      // The first failure ends the run: later scripts are not tried, and what earlier ones changed
      // stays in place. A failure in the second script gives an error text starting with "tool
      // windows script: ".
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

}  // namespace kx::project
