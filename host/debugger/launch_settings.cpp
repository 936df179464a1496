#include "host/debugger/launch_settings.h"

#include "common/text.h"
#include "platform/win/command_line.h"
#include "platform/win/path_search.h"
#include "project/launch/launch_text.h"

namespace kx::debugger {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path Absolute(const std::string& text, const fs::path& base) {
  fs::path p(text);
  if (p.is_relative()) p = base / p;
  return p.lexically_normal();
}

std::string Text(const json& args, const char* name) {
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<LaunchSettings> ReadLaunchSettings(const json& arguments, const fs::path& base,
                                                 std::string* error) {
  LaunchSettings s;
  const std::string program = Text(arguments, "program");
  if (program.empty()) {
    *error = "The launch names no program: set \"program\" to a Python script.";
    return std::nullopt;
  }
  s.program = Absolute(program, base);
  std::error_code ec;
  if (!fs::is_regular_file(s.program, ec)) {
    *error = "The program " + s.program.string() + " does not exist.";
    return std::nullopt;
  }
  if (auto it = arguments.find("args"); it != arguments.end()) {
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
    }
  }
  const std::string cwd = Text(arguments, "cwd");
  s.cwd = cwd.empty() ? s.program.parent_path() : Absolute(cwd, base);
  if (!fs::is_directory(s.cwd, ec)) {
    *error = "The working directory " + s.cwd.string() + " does not exist.";
    return std::nullopt;
  }
  std::string python = Text(arguments, "python");
  if (python.empty()) python = Text(arguments, "pythonPath");
  if (python.empty()) python = "python3";
  if (python.find('/') != std::string::npos) python = Absolute(python, base).string();
  std::optional<fs::path> found = win::FindOnPath(python);
  if (!found) {
    *error = "No Python interpreter " + python + " was found; set \"python\" to its path.";
    return std::nullopt;
  }
  s.python = *found;
  s.stopOnEntry = arguments.value("stopOnEntry", true);
  return s;
}

std::string BuildHostLaunchText(const LaunchSettings& s, const HostPorts& ports,
                                std::string* error) {
  kx::launch::LaunchTextInput in;
  std::string cwd = s.cwd.string();
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  in.workingDirectory = kx::AnsiToWide(cwd);
  in.interpreter = kx::AnsiToWide(s.python.string());
  in.scriptPath = kx::AnsiToWide(s.program.string());
  std::string args;
  for (const std::string& a : s.args) {
    if (!args.empty()) args += ' ';
    args += win::QuoteArgument(a);
  }
  in.scriptArgs = kx::AnsiToWide(args);
  in.stdoutPort = ports.stdoutPort;
  in.stderrPort = ports.stderrPort;
  in.listenerPort = 0;
  kx::launch::LaunchTextResult text = kx::launch::BuildLaunchText(in);
  if (!text) {
    *error = "The debug host cannot be started for this program: " + text.error;
    return {};
  }
  return kx::WideToAnsi(text.text);
}

}  // namespace kx::debugger
