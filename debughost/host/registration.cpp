/*
 * Writes and removes the host's registry entries. Four text scripts carry %NAME% placeholders,
 * which ReplacementsFor fills from the module path and the fixed GUIDs; RunScript applies one
 * script in either direction and turns exceptions into an HRESULT. The engine metrics bypass the
 * scripts and are edited directly through registry transactions. RegisterHost and UnregisterHost
 * put these steps in order, and differ in whether an AppID failure stops the rest.
 */
#include "debughost/host/registration.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "debughost/module/host_module.h"
#include "platform/win/registrar.h"
#include "platform/win/registry.h"

namespace debughost {
namespace {

// NoRemove keeps the shared AppID key when the script is unregistered; only the entries below it
// belong to the host.
constexpr char kAppIdScript[] = R"(HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'kxdebughost'
    {
      val InprocServer32 = s '%MODULE%'
    }
    'kxdebughost.EXE'
    {
      val AppID = s '%APPID%'
    }
  }
}
)";

// ForceRemove clears the class key before it is written again, so no stale subkeys survive a new
// registration. The GUID is spelled out here and must stay equal to CLSID_Engine, because the
// replacements have no placeholder for it.
constexpr char kEngineClassScript[] = R"(HKCR
{
  'Engine.Engine.1' = s 'Engine Class'
  {
    CLSID = s '{361FE217-AEA6-446D-BFDE-0D731E628DF8}'
  }
  'Engine.Engine' = s 'Engine Class'
  {
    CLSID = s '{361FE217-AEA6-446D-BFDE-0D731E628DF8}'
    CurVer = s 'Engine.Engine.1'
  }
  NoRemove CLSID
  {
    ForceRemove '{361FE217-AEA6-446D-BFDE-0D731E628DF8}' = s 'Engine Class'
    {
      ProgID = s 'Engine.Engine.1'
      VersionIndependentProgID = s 'Engine.Engine'
      LocalServer32 = s '%MODULE%'
      val AppID = s '%APPID%'
      TypeLib = s '%LIBID%'
    }
  }
}
)";

// The literal GUID must stay equal to CLSID_Program, under which RunServer registers the class
// object.
constexpr char kProgramClassScript[] = R"(HKCR
{
  'Program.Program.1' = s 'Program Class'
  {
    CLSID = s '{CD961655-3EF3-4638-970E-5875D1CE2A0E}'
  }
  'Program.Program' = s 'Program Class'
  {
    CLSID = s '{CD961655-3EF3-4638-970E-5875D1CE2A0E}'
    CurVer = s 'Program.Program.1'
  }
  NoRemove CLSID
  {
    ForceRemove '{CD961655-3EF3-4638-970E-5875D1CE2A0E}' = s 'Program Class'
    {
      ProgID = s 'Program.Program.1'
      VersionIndependentProgID = s 'Program.Program'
      LocalServer32 = s '%MODULE%'
      val AppID = s '%APPID%'
      TypeLib = s '%LIBID%'
    }
  }
}
)";

// The type library declares the coclasses Engine and Program, each with IUnknown
// only, so it needs no interface keys.
constexpr char kTypeLibraryScript[] = R"(HKCR
{
  NoRemove TypeLib
  {
    '%LIBID%'
    {
      '1.0' = s 'Python Debugger 1.0 Type Library'
      {
        '0'
        {
          win32 = s '%MODULE%'
        }
        FLAGS = s '0'
        HELPDIR = s '%MODULEDIR%'
      }
    }
  }
}
)";

constexpr char kMetricsRoot[] = "Software\\Microsoft";
constexpr char kMetricsKey[] = "AD7Metrics";
constexpr char kMetricType[] = "Engine";
// The class string of the keys the metrics writer creates.
constexpr char kMetricKeyClass[] = "VS7";

std::string EngineMetricPath() {
  return std::string(kMetricsRoot) + "\\" + kMetricsKey + "\\" + kMetricType + "\\" +
         kx::com::FormatGuid(kEngineGuid);
}

// For /opt/kx/host, MODULE is the whole path and MODULEDIR is /opt/kx. A bare file name or an
// empty path gives an empty MODULEDIR.
win::registrar::Replacements ReplacementsFor(const std::string& modulePath) {
  std::string dir = std::filesystem::path(modulePath).parent_path().string();
  return {{"MODULE", modulePath},
          {"MODULEDIR", dir},
          {"APPID", kx::com::FormatGuid(APPID_DebugHost)},
          {"LIBID", kx::com::FormatGuid(LIBID_PythonDebugger)}};
}

// Runs one script; any failure is reported as the class-registration error.
HRESULT RunScript(std::string_view script, const win::registrar::Replacements& r, bool doRegister) {
  try {
    if (doRegister)
      win::registrar::Register(script, r);
    else
      win::registrar::Unregister(script, r);
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}

}  // namespace

std::string_view AppIdScript() { return kAppIdScript; }
std::string_view EngineClassScript() { return kEngineClassScript; }
std::string_view ProgramClassScript() { return kProgramClassScript; }
std::string_view TypeLibraryScript() { return kTypeLibraryScript; }

bool WriteEngineMetrics() {
  try {
    const std::string metrics = std::string(kMetricsRoot) + "\\" + kMetricsKey;
    const std::string type = metrics + "\\" + kMetricType;
    const std::string path = EngineMetricPath();
    win::registry::Edit([&](win::registry::Transaction& t) {
      // Keys that exist already keep their class.
      for (const std::string& key : {metrics, type, path})
        t.CreateKey(win::Hive::LocalMachine, key, kMetricKeyClass);
      t.SetValue(win::Hive::LocalMachine, path, "Name", std::string("Python CODE"));
      t.SetValue(win::Hive::LocalMachine, path, "CLSID", kx::com::FormatGuid(CLSID_Engine));
    });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool RemoveEngineMetrics() {
  try {
    const std::string metrics = std::string(kMetricsRoot) + "\\" + kMetricsKey;
    const std::string type = metrics + "\\" + kMetricType;
    const std::string engine = EngineMetricPath();
    win::registry::Edit([&](win::registry::Transaction& t) {
      // The values go first: the pass below deletes a key only when it holds no values, so the
      // engine key would otherwise stay.
      for (win::Hive hive : {win::Hive::CurrentUser, win::Hive::LocalMachine}) {
        t.DeleteValue(hive, engine, "Name");
        t.DeleteValue(hive, engine, "CLSID");
      }
      // A key goes only when it holds nothing: another engine's metrics keep
      // "Engine" and "AD7Metrics" alive.
      for (win::Hive hive : {win::Hive::CurrentUser, win::Hive::LocalMachine}) {
        // Runs from the deepest key upwards, since deleting a child may be what empties its
        // parent.
        for (const std::string& key : {engine, type, metrics}) {
          // A missing key does not end the walk; its parents may still be there and empty.
          if (!t.KeyExists(hive, key)) continue;
          // A key that stays is itself a subkey of the next one up, so no parent can be empty
          // either.
          if (!t.SubKeys(hive, key).empty() || !t.Values(hive, key).empty()) break;
          t.DeleteKey(hive, key);
        }
      }
    });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Stops at the first script that fails and returns its error; what earlier steps wrote is not
// rolled back.
HRESULT RegisterHost(const std::string& modulePath) {
  auto r = ReplacementsFor(modulePath);
  HRESULT hr = RunScript(kAppIdScript, r, true);
  if (FAILED(hr)) return hr;
  WriteEngineMetrics();  // failures are ignored
  hr = RunScript(kEngineClassScript, r, true);
  if (SUCCEEDED(hr)) hr = RunScript(kProgramClassScript, r, true);
  if (SUCCEEDED(hr)) hr = RunScript(kTypeLibraryScript, r, true);
  return hr;
}

// Unlike registration, an AppID failure does not stop the removal. A class or type library error
// takes precedence in the result; if those scripts succeed, the AppID result is returned, so its
// failure still reaches the caller.
HRESULT UnregisterHost(const std::string& modulePath) {
  auto r = ReplacementsFor(modulePath);
  HRESULT hr = RunScript(kAppIdScript, r, false);
  RemoveEngineMetrics();  // failures are ignored
  HRESULT classes = RunScript(kEngineClassScript, r, false);
  if (SUCCEEDED(classes)) classes = RunScript(kProgramClassScript, r, false);
  if (SUCCEEDED(classes)) classes = RunScript(kTypeLibraryScript, r, false);
  return FAILED(classes) ? classes : hr;
}

// The error_code overload keeps a failed link read from throwing; the caller then gets an empty
// path.
std::string ModulePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace debughost
