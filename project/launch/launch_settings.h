#pragma once
// The settings one configuration carries for running its program, with their
// defaults, and the values derived from them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx::launch {

struct LaunchSettings {
  std::u16string launchArgs;     // LaunchArgs: interpreter arguments
  std::u16string launchCmdLine;  // LaunchCmdLine (also written as BuildCmdLine): the startup script
  std::u16string buildOutputs;   // BuildOutputs
  std::u16string scriptArgs;     // ScriptArgs
  std::u16string debuggerName;   // DebuggerName: written, never read back
  bool runInShell = false;
  bool useCGIEnvironment = false;
  bool dontImplyImportSite = false;
  bool unbufferedBinary = false;
  bool verbose = false;
  bool debugRemotely = false;
  // ListenerPort: 32 bits through automation, cut to 16 bits (signed) when it comes
  // from the project file or the Launch page.
  std::int32_t listenerPort = 9000;
  std::int16_t appType = 0;  // offered to automation only
};

// The listener port a new configuration starts with: RemoteWatcherPort of the
// machine settings when present and not empty, read as decimal; else 9000.
std::int32_t DefaultListenerPort();
// The decimal reading of a RemoteWatcherPort text (what DefaultListenerPort applies).
std::int32_t ListenerPortFromSetting(const std::optional<std::string>& value);

// " -S", " -u", " -v" for the switches that are set, in that order.
std::u16string InterpreterSwitches(const LaunchSettings& s);

// "T" or "F", and back: true exactly when the text begins with an upper-case T.
const char16_t* FlagText(bool value);
bool FlagFromText(std::u16string_view text);

// Decimal text as the project file holds a port: a leading sign and digits, cut to
// 16 bits; empty or non-numeric text gives 0.
std::int16_t PortFromText(std::u16string_view text);

// The first name that ends (case-sensitively) in one of the extensions, tried in
// extension order for each name in turn; nothing when none matches.
std::optional<std::size_t> FindStartupScript(const std::vector<std::u16string>& fileNames,
                                             const std::vector<std::u16string>& extensions);

}  // namespace kx::launch
