/*
 * Reads the bridge's settings from the registry anew on each call, keeping no copy here. Missing
 * or unreadable machine settings fall back to built-in defaults, while a failed class lookup
 * yields nullopt, so registry errors don't reach callers.
 */
#include "automation/settings.h"

#include <algorithm>

#include "platform/win/module_file.h"
#include "platform/win/registry.h"

namespace kx::automation {

namespace {
constexpr char kPackageKey[] = "SOFTWARE\\Mavrel\\Kestrix";
constexpr win::Millis kDefaultTimeout = 5000;
}  // namespace

std::filesystem::path Interpreter() {
  try {
    auto stored = win::registry::GetString(win::Hive::LocalMachine, kPackageKey, "Interpreter");
    if (stored && !stored->empty()) return *stored;
  } catch (const win::RegistryError&) {
    // An unreadable registry leaves the default.
  }
  return "python3";
}

win::Millis CallTimeout() {
  try {
    auto ms = win::registry::GetNumber(win::Hive::LocalMachine, kPackageKey, "AutomationTimeout");
    // A stored 0 becomes 100, not the default, which serves only a missing or unreadable value.
    if (ms) return std::clamp<win::Millis>(*ms, 100, 600000);
  } catch (const win::RegistryError&) {
  }
  return kDefaultTimeout;
}

std::filesystem::path ModuleFolder() {
  // This function's own address identifies the library holding it: /opt/k/lib/x.so gives
  // /opt/k/share/kestrix/python/automation.
  std::filesystem::path lib = win::ModuleFileOf(reinterpret_cast<const void*>(&ModuleFolder));
  return lib.parent_path().parent_path() / "share" / "kestrix" / "python" / "automation";
}

std::optional<PythonClass> FindPythonClass(const CLSID& clsid) {
  std::string key = "CLSID\\" + com::FormatGuid(clsid);
  try {
    auto module = win::registry::GetString(win::Hive::ClassesRoot, key, "PythonModule");
    if (!module || module->empty()) return std::nullopt;
    PythonClass c;
    std::filesystem::path m(*module);
    c.module = m.is_absolute() ? m : ModuleFolder() / m;
    // Without a ProgID the CLSID key path stands in, but a read error here discards the module
    // too.
    c.prog_id = win::registry::GetString(win::Hive::ClassesRoot, key + "\\ProgID").value_or(key);
    return c;
  } catch (const win::RegistryError&) {
    return std::nullopt;
  }
}

}  // namespace kx::automation
