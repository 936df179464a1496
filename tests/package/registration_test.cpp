// What the package's registration writes, and that running it again is safe.
#include <gmock/gmock.h>

#include "platform/com/guid.h"
#include "platform/vsip/shell.h"
#include "platform/win/registry.h"
#include "project/package/interpreter_settings.h"
#include "tests/package/package_fixture.h"

namespace {

using namespace kx::project;
namespace reg = win::registry;
using win::Hive;

// Drives UpdateRegistry with true to register and with false to unregister, then reads the
// registry back to see which keys exist and what they hold. The expected paths are built from the
// environment root, which is asked for at each use and not stored, because one test changes the
// root suffix while it runs. The last two tests go a level lower: one checks the text generated to
// open and close the root keys, the other hands its own scripts to RunScripts and looks at what is
// left after a failure.
std::string Root() { return kx::vsip::EnvironmentRegistryRoot(); }
std::string PackageKey() { return Root() + "\\Packages\\" + kx::com::FormatGuid(CLSID_ProjectPackage); }

TEST(Registration, WritesThePackageToolWindowsPagesAndClasses) {
  ASSERT_EQ(UpdateRegistry(true, "/opt/kestrix/lib/libkxproject.so"), S_OK);
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, PackageKey()), "Kestrix Project Package");
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, PackageKey() + "\\InprocServer32"), "/opt/kestrix/lib/libkxproject.so");
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, PackageKey() + "\\SatelliteDll", "DllName"), "kxprojectui.Dll");
  // The GUID is spelled out here and not taken from CLSID_ProjectPackage. The root suffix test
  // finds the same GUID as the key name under Packages, so this menu entry and the service value
  // below both lead to the package.
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, Root() + "\\Menus", "{CE18395E-7E02-442F-9653-321CEF560653}"), ",1203,1");
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, Root() + "\\OutputWindow\\{B4D4246E-B3B6-4AFD-B357-828DA2F14462}", "Name"),
            "Python Output");
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, Root() + "\\ToolWindows\\{39AA16F5-6BC3-407A-9FCA-CA43F7E70512}", "Name"),
            "Python Run");
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, Root() + "\\ToolWindows\\{B88738AB-0713-4DBB-A29F-053193CCEB81}", "Float"),
            "300,100,700,400");
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, Root() + "\\Services\\{7A11C82C-7945-49B3-99D4-53581E85F067}"),
            "{CE18395E-7E02-442F-9653-321CEF560653}");
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, Root() + "\\ToolsOptionsPages\\Projects\\Kestrix"), "#51");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, ".pythonproj"), "PythonProjectFile");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, "PythonProjectFile\\shell\\open\\command"), "devenv.exe \"%1\"");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, "RazuroRed.CustomPPG\\CurVer"), "RazuroRed.CustomPPG.1");
  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, kSettingsKey));
}

TEST(Registration, RegisteringTwiceKeepsOnePackageAndEmptiesTheSettings) {
  ASSERT_EQ(UpdateRegistry(true, packagetest::PackageModule()), S_OK);
  // These two settings give the second registration something to clear. Without them the empty
  // check at the end would pass even if old values were kept.
  SetInterpreterLocation(u"/usr/bin/python3");
  SetRemoteWatcherPort(u"8123");
  ASSERT_EQ(UpdateRegistry(true, packagetest::PackageModule()), S_OK);
  EXPECT_EQ(reg::SubKeys(Hive::LocalMachine, Root() + "\\Packages").size(), 1u);
  // The key must exist and hold no values: registering again keeps or remakes the settings key but
  // drops the interpreter path and the port.
  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, kSettingsKey));
  EXPECT_TRUE(reg::Values(Hive::LocalMachine, kSettingsKey).empty());
}

TEST(Registration, UnregisterRemovesWhatItWrote) {
  // Registration has to succeed first, otherwise the missing keys below would prove nothing about
  // unregistering.
  ASSERT_EQ(UpdateRegistry(true, packagetest::PackageModule()), S_OK);
  ASSERT_EQ(UpdateRegistry(false, packagetest::PackageModule()), S_OK);
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, PackageKey()));
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, ".pythonproj"));
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, kSettingsKey));
}

TEST(Registration, TheRootSuffixIsAKeyNameAndNeverScript) {
  // Pasted unescaped into a script, the quote would end the key name, the brace would close its
  // block, and the HKCR block would then run as script and create the Evil key.
  const std::string suffix = "Exp'\n}\nHKCR { Evil = s 'x' }\n%MODULE%";
  ::setenv("EnvSdk_RootSuffix", suffix.c_str(), 1);
  HRESULT hr = UpdateRegistry(true, packagetest::PackageModule());
  // Read while the variable is still set, so that it names the root this registration used.
  std::string root = kx::vsip::EnvironmentRegistryRoot();
  ::unsetenv("EnvSdk_RootSuffix");
  // Key names may not hold a line break: the registration fails without writing anything else.
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, "Evil"));
  // Both outcomes are allowed, so the result is not asserted. A reported success must have
  // produced the Packages key under the suffixed root.
  if (SUCCEEDED(hr)) {
    EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, root + "\\Packages"));
  }

  ::setenv("EnvSdk_RootSuffix", "Exp'%%", 1);
  // A quote and percent signs without a line break make a valid key name, so here registration has
  // to succeed and keep the characters as they are.
  ASSERT_EQ(UpdateRegistry(true, packagetest::PackageModule()), S_OK);
  root = kx::vsip::EnvironmentRegistryRoot();
  ::unsetenv("EnvSdk_RootSuffix");
  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, root + "\\Packages\\{CE18395E-7E02-442F-9653-321CEF560653}"));
}

TEST(Registration, RootOpeningsNestOneNoRemoveKeyPerName) {
  // One block is opened for each part of the path, so four parts give four openings, and the end
  // text closes the same four. NoRemove keeps these shared keys in place when the package is
  // unregistered.
  EXPECT_EQ(RegistryRootBegin("Software\\Microsoft\\VisualStudio\\7.1"),
            "NoRemove 'Software'\n{\nNoRemove 'Microsoft'\n{\nNoRemove 'VisualStudio'\n{\nNoRemove '7.1'\n{\n");
  EXPECT_EQ(RegistryRootEnd("Software\\Microsoft\\VisualStudio\\7.1"), "}\n}\n}\n}\n");
}

}  // namespace

namespace {

TEST(Registration, StopsAtTheFirstScriptThatFails) {
  std::vector<RegistryScript> scripts = {
      {"first", "HKLM { NoRemove SOFTWARE { First = s 'one' } }"},
      {"broken", "HKLM { NoRemove SOFTWARE { Broken = s 'unclosed } }"},
      {"third", "HKLM { NoRemove SOFTWARE { Third = s 'three' } }"},
  };
  std::string error;
  // The unclosed quote in the second script makes it fail. There is no rollback: the value from
  // the first script stays, and the third script is not run.
  EXPECT_EQ(RunScripts(scripts, true, {}, &error), SELFREG_E_CLASS);
  // The message carries the name given to the script, so a failure can be traced to its entry in
  // the list.
  EXPECT_THAT(error, ::testing::HasSubstr("broken script"));
  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, "SOFTWARE\\First"));
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, "SOFTWARE\\Broken"));
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, "SOFTWARE\\Third"));
}

}  // namespace
