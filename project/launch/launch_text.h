#pragma once
// The debug host's arguments: eleven lines after a leading line feed, each ending in a
// line feed and never empty, which the host splits back into its launch tokens.
#include <cstdint>
#include <optional>
#include <string>

namespace kx::launch {

struct LaunchTextInput {
  std::u16string workingDirectory;  // the project folder, ending in its separator
  std::u16string interpreter;       // not quoted; must not be empty
  std::u16string launchArgs;        // LaunchArgs, written first on line 3
  std::u16string switches;          // interpreter switches, each with its leading blank
  std::u16string scriptPath;        // full path of the startup script
  std::u16string scriptArgs;
  std::uint16_t stdoutPort = 0;     // 0: not redirected
  std::uint16_t stdinPort = 0;
  std::uint16_t stderrPort = 0;
  bool runInShell = false;
  bool debugRemotely = false;
  std::int16_t listenerPort = 0;    // held as a signed 16-bit value, as the settings store it
};

struct LaunchTextResult {
  std::u16string text;    // empty when the input was refused
  std::string error;      // why it was refused
  explicit operator bool() const { return error.empty(); }
};

// Builds the text, or refuses input the host could not read back: an empty interpreter
// path or working directory, or a line feed inside any value (it would shift every later token).
LaunchTextResult BuildLaunchText(const LaunchTextInput& in);

// "%.18d": at least eighteen digits, zero-padded, a minus sign before them when negative.
std::u16string FormatListenerPort(std::int32_t port);

}  // namespace kx::launch
