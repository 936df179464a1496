/*
 * Checks the arguments of a launch and turns them into the text that a debug host is started with.
 * ReadLaunchSettings stops at the first problem with a message for the user; otherwise it yields
 * settings with defaults filled in and paths resolved. BuildHostLaunchText takes those settings
 * and the stream ports, and joins the arguments into one quoted string.
 */
#include "host/debugger/launch_settings.h"

#include "common/text.h"
#include "debughost/dap/wire/connection.h"
#include "platform/win/command_line.h"
#include "platform/win/path_search.h"
#include "project/launch/launch_text.h"

namespace kx::debugger {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Works on the text alone, without following links: "../x.py" with base "/a/b" gives "/a/x.py". A
// path that is already absolute ignores the base.
fs::path Absolute(const std::string& text, const fs::path& base) {
  fs::path p(text);
  if (p.is_relative()) p = base / p;
  return p.lexically_normal();
}

}  // namespace

std::optional<LaunchSettings> ReadLaunchSettings(const json& arguments, const fs::path& base,
                                                 std::string* error) {
  LaunchSettings s;
  std::string program, cwd, python, console;
  using kx::dap::FlagArgument;
  using kx::dap::TextArgument;
  // The chain stops at the first member that is refused, so *error describes that one.
  if (!TextArgument(arguments, "program", &program, error) || !TextArgument(arguments, "cwd", &cwd, error) ||
      !TextArgument(arguments, "python", &python, error) ||
      !TextArgument(arguments, "console", &console, error) ||
      !FlagArgument(arguments, "stopOnEntry", true, &s.stopOnEntry, error) ||
      !FlagArgument(arguments, "redirectInput", false, &s.redirectInput, error))
    return std::nullopt;
  // "pythonPath" is read only when "python" is absent or empty, so a wrong type in it goes
  // unnoticed otherwise.
  if (python.empty() && !TextArgument(arguments, "pythonPath", &python, error)) return std::nullopt;
  if (console.empty() || console == "internalConsole") {
    s.console = Console::Internal;
  } else if (console == "integratedTerminal") {
    s.console = Console::IntegratedTerminal;
  } else if (console == "externalTerminal") {
    s.console = Console::ExternalTerminal;
  } else {
    *error = "\"console\" must be internalConsole, integratedTerminal or externalTerminal.";
    return std::nullopt;
  }
  if (program.empty()) {
    *error = "The launch names no program: set \"program\" to a Python script.";
    return std::nullopt;
  }
  s.program = Absolute(program, base);
  std::error_code ec;
  // With an error code these tests return false instead of throwing. A missing path therefore
  // passes this one and is refused by the next, while a directory gets its own message.
  if (fs::is_directory(s.program, ec)) {
    *error = "The program " + s.program.string() + " is a directory: name a Python script in it.";
    return std::nullopt;
  }
  if (!fs::is_regular_file(s.program, ec)) {
    *error = "The program " + s.program.string() + " does not exist.";
    return std::nullopt;
  }
  // A null "args" counts as absent. A list is kept item by item, a single string is split like a
  // command line.
  if (auto it = arguments.find("args"); it != arguments.end() && !it->is_null()) {
    if (it->is_array()) {
      for (const json& a : *it) {
        if (!a.is_string()) {
          *error = "\"args\" must be a list of strings.";
          return std::nullopt;
        }
        s.args.push_back(a.get<std::string>());
      }
    } else if (it->is_string()) {
      s.args = win::SplitCommandLine(it->get<std::string>());
    } else {
      *error = "\"args\" must be a list of strings.";
      return std::nullopt;
    }
  }
  // The default needs the resolved program: "/work/app/main.py" runs in "/work/app".
  s.cwd = cwd.empty() ? s.program.parent_path() : Absolute(cwd, base);
  if (!fs::is_directory(s.cwd, ec)) {
    *error = "The working directory " + s.cwd.string() + " does not exist.";
    return std::nullopt;
  }
  if (python.empty()) python = "python3";
  // Only a name with a slash is a path: ".venv/bin/python" with base "/work" becomes
  // "/work/.venv/bin/python". A bare "python3" must stay as it is for the PATH search.
  if (python.find('/') != std::string::npos) python = Absolute(python, base).string();
  std::optional<fs::path> found = win::FindOnPath(python);
  if (!found) {
    *error = "No Python interpreter " + python + " was found; set \"python\" to its path.";
    return std::nullopt;
  }
  s.python = *found;
  return s;
}

std::string BuildHostLaunchText(const LaunchSettings& s, const HostPorts& ports, bool inTerminal,
                                std::string* error) {
  kx::launch::LaunchTextInput in;
  std::string cwd = s.cwd.string();
  // The working directory is passed with exactly one slash added if it lacks one: "/work" becomes
  // "/work/", and "/" stays.
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  in.workingDirectory = kx::AnsiToWide(cwd);
  in.interpreter = kx::AnsiToWide(s.python.string());
  in.scriptPath = kx::AnsiToWide(s.program.string());
  std::string args;
  for (const std::string& a : s.args) {
    if (!args.empty()) args += ' ';
    // Each argument is quoted before joining, so that the blank inside "a b" is not mistaken for
    // the blank between two arguments.
    args += win::QuoteArgument(a);
  }
  in.scriptArgs = kx::AnsiToWide(args);
  in.stdoutPort = ports.stdoutPort;
  in.stderrPort = ports.stderrPort;
  in.stdinPort = ports.stdinPort;
  in.runInShell = inTerminal;
  in.listenerPort = 0;
  kx::launch::LaunchTextResult text = kx::launch::BuildLaunchText(in);
  if (!text) {
    *error = "The debug host cannot be started for this program: " + text.error;
    return {};
  }
  return kx::WideToAnsi(text.text);
}

}  // namespace kx::debugger
