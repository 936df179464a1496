#pragma once
// What an editor's launch request asks for, checked and turned into the debug
// host's command line (its path, then the launch text the host splits at line feeds).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kx::debugger {

// Where the program's standard streams go ("console" of the launch).
enum class Console {
  Internal,          // "internalConsole": output events; input by kestrixInput, if asked
  IntegratedTerminal,  // the editor's terminal, through runInTerminal
  ExternalTerminal,    // a terminal window of its own, through runInTerminal
};

struct LaunchSettings {
  std::filesystem::path program;      // absolute
  std::vector<std::string> args;
  std::filesystem::path cwd;          // absolute; the program's folder by default
  std::filesystem::path python;       // absolute
  bool stopOnEntry = true;
  Console console = Console::Internal;
  bool redirectInput = false;  // internal console: input comes from kestrixInput requests
};

// From the launch arguments: program (required, must be a file), args (array of
// strings, or one string taken as it stands), cwd, python (a path or a name looked up
// on PATH; python3 by default), stopOnEntry, console, redirectInput. Relative paths
// are taken from `base`. A member of the wrong type is refused by name. On a refusal
// returns nullopt and sets *error to the text for the user.
std::optional<LaunchSettings> ReadLaunchSettings(const nlohmann::json& arguments,
                                                 const std::filesystem::path& base,
                                                 std::string* error);

struct HostPorts {
  std::uint16_t stdoutPort = 0;
  std::uint16_t stderrPort = 0;
  std::uint16_t stdinPort = 0;
};

// The launch text for these settings: the program's streams redirected to the
// ports that are not 0, and listener port 0, so that the host's own listener takes
// a free port and tells the program which. `inTerminal`: the program shares the
// host's terminal ("shell"). Empty with *error set when the text cannot be built.
std::string BuildHostLaunchText(const LaunchSettings& settings, const HostPorts& ports,
                                bool inTerminal, std::string* error);

}  // namespace kx::debugger
