/*
 * Finds the Python interpreter and keeps its path and the remote watcher's port in the
 * machine-wide registry settings. GetInterpreterLocation tries the stored path, the program
 * search, the distribution's key and then the installed versions in turn. A path found by
 * searching is generally written back, so later calls can stop at the stored value. Registry
 * exceptions are turned into empty or false results, or a message box during enumeration.
 */
#include "project/package/interpreter_settings.h"

#include <unistd.h>

#include "platform/win/codepage.h"
#include "platform/win/path_search.h"
#include "platform/win/registry.h"
#include "platform/win/ui.h"

namespace kx::project {
namespace {

using win::Hive;
namespace reg = win::registry;

// Failure to write, for instance for lack of rights, comes back as false. GetInterpreterLocation
// ignores it and still returns the path it found.
bool WriteSetting(const std::string& name, std::u16string_view value) {
  try {
    reg::SetValue(Hive::LocalMachine, kSettingsKey, name, win::Utf16ToUtf8(value));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// What the system's program search fits into a buffer of 259 characters.
constexpr std::size_t kSearchBuffer = 259;

}  // namespace

// Both lookups are replaceable function members, and the search tests each before calling it, so
// either may be left empty.
InterpreterSearch InterpreterSearch::Native() {
  InterpreterSearch s;
  s.style = Style::Native;
  s.search_path = [](const std::string& file) -> std::optional<std::string> {
    auto found = win::FindOnPath(file);
    if (!found) return std::nullopt;
    return found->string();
  };
  s.is_executable = [](const std::string& file) { return ::access(file.c_str(), X_OK) == 0; };
  return s;
}

std::optional<std::string> ReadSetting(const std::string& key, const std::string& name, std::size_t buffer) {
  try {
    auto v = reg::GetString(Hive::LocalMachine, key, name);
    // The size is counted in UTF-16 units plus a terminator: a buffer of 260 accepts 259 units,
    // and a longer value counts as missing rather than being cut.
    if (!v || win::Utf8ToUtf16(*v).size() + 1 > buffer) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool SetInterpreterLocation(std::u16string_view path) { return WriteSetting("Interpreter", path); }
bool SetRemoteWatcherPort(std::u16string_view port) { return WriteSetting("RemoteWatcherPort", port); }

std::u16string GetRemoteWatcherPort() {
  auto v = ReadSetting(kSettingsKey, "RemoteWatcherPort");
  return v ? win::Utf8ToUtf16(*v) : std::u16string();
}

// Keeps three characters and puts a dot in place of a zero in second position: "10" becomes "1.0"
// and "201" becomes "2.0", while "2.5.1" is just cut to "2.5".
std::u16string DistributionVersionOf(std::u16string_view current) {
  std::u16string v(current.substr(0, 3));
  if (v.size() >= 2 && v[1] == u'0') {
    v[1] = u'.';
    if (v.size() == 3) v[2] = u'0';
    else v += u'0';
  }
  return v;
}

std::u16string GetDistributionVersion() {
  auto v = ReadSetting(kDistributionKey, "CurrentVersion");
  if (!v || v->empty()) return {};
  return DistributionVersionOf(win::Utf8ToUtf16(*v));
}

std::u16string GetInterpreterLocation() { return GetInterpreterLocation(InterpreterSearch::Native()); }

std::u16string GetInterpreterLocation(const InterpreterSearch& search) {
  const std::string file = search.InterpreterFile();
  // 1. What is stored.
  if (auto stored = ReadSetting(kSettingsKey, "Interpreter"); stored && !stored->empty())
    return win::Utf8ToUtf16(*stored);

  // 2. The system's program search.
  if (search.search_path) {
    if (auto found = search.search_path(file); found && !found->empty() && found->size() < kSearchBuffer) {
      std::u16string path = win::Utf8ToUtf16(*found);
      SetInterpreterLocation(path);
      return path;
    }
  }

  // 3. The maker's distribution: its install folder with the file name appended directly.
  std::u16string version = GetDistributionVersion();
  std::string dist_key = std::string(kPythonCoreKey) + "\\" + win::Utf16ToUtf8(version) + "\\InstallPath";
  if (auto install = ReadSetting(dist_key, ""); install && !install->empty()) {
    std::u16string path = win::Utf8ToUtf16(*install + file);
    SetInterpreterLocation(path);
    return path;
  }

  // 4. Any installed version, in enumeration order.
  try {
    for (std::size_t i = 0;; ++i) {
      auto name = reg::EnumKey(Hive::LocalMachine, kPythonCoreKey, i);
      if (!name || name->size() > 260) break;
      auto install = ReadSetting(std::string(kPythonCoreKey) + "\\" + *name + "\\InstallPath", "");
      if (!install) continue;
      std::string path = *install;
      // The separator is added when the folder lacks one, so the file name is not glued to the
      // folder's last part.
      if (path.empty() || path.back() != search.Separator()) path += search.Separator();
      path += file;
      // The first version with a readable install folder ends the search. Its path is stored only
      // when executable; otherwise the next call searches afresh.
      if (search.is_executable && search.is_executable(path)) SetInterpreterLocation(win::Utf8ToUtf16(path));
      return win::Utf8ToUtf16(path);
    }
  } catch (const std::exception&) {
    win::MessageBox("Kestrix", "qqq - CPythonPackage::GetInterpreterLocation -- Caught an exception enumming the reg keys");
  }

  // 5. Nothing: stored empty, so the next call searches again.
  SetInterpreterLocation(u"");
  return {};
}

}  // namespace kx::project
