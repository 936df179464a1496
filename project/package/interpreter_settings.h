#pragma once
// The package's per-machine settings (HKLM\SOFTWARE\Mavrel\Kestrix) and the
// discovery of the Python interpreter when none is stored.
//
// The rules keep the original platform's file names and separators when run in
// the Windows style ("python.exe", backslashes); the native style looks for
// "python3" with slashes. Tests drive both.
#include <functional>
#include <optional>
#include <string>

namespace kx::project {

inline constexpr const char* kSettingsKey = "SOFTWARE\\Mavrel\\Kestrix";
inline constexpr const char* kDistributionKey = "SOFTWARE\\Mavrel\\Corvith";
inline constexpr const char* kPythonCoreKey = "SOFTWARE\\Python\\PythonCore";

struct InterpreterSearch {
  enum class Style { Windows, Native } style = Style::Native;
  // The system's program search for the interpreter's file name; the native one
  // looks on PATH.
  std::function<std::optional<std::string>(const std::string& file)> search_path;
  // Whether the system takes the file for an executable.
  std::function<bool(const std::string& file)> is_executable;

  static InterpreterSearch Native();
  std::string InterpreterFile() const { return style == Style::Windows ? "python.exe" : "python3"; }
  char Separator() const { return style == Style::Windows ? '\\' : '/'; }
};

// The stored interpreter, else the first one the search finds (then stored).
std::u16string GetInterpreterLocation();
std::u16string GetInterpreterLocation(const InterpreterSearch& search);
bool SetInterpreterLocation(std::u16string_view path);
// Empty when not set.
std::u16string GetRemoteWatcherPort();
bool SetRemoteWatcherPort(std::u16string_view port);
// The version of the maker's distribution: "2.2.3-230" gives "2.2", "2031" gives "2.0".
std::u16string GetDistributionVersion();
std::u16string DistributionVersionOf(std::u16string_view current_version);

// A registry text as the package reads it, with a buffer of `buffer` characters
// (the terminating zero included): a longer value cannot be read.
std::optional<std::string> ReadSetting(const std::string& key, const std::string& name, std::size_t buffer = 260);

}  // namespace kx::project
