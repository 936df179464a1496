/*
 * Searches PATH for versioned interpreters and records each working one in the registry under
 * PythonCore, with its folder and module search path. The search finishes before any interpreter
 * is started, so only the chosen one per version runs.
 */
#include "apps/kestrix/python_installs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "platform/win/pipe.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"

namespace kestrix {
namespace {

// The interpreter's own module search path, entries joined by the path separator;
// nothing when it does not run (a stale link or a launcher without that version).
std::optional<std::string> ModuleSearchPath(const std::string& interpreter) {
  win::ProcessOptions options;
  options.program = interpreter;
  // -I keeps environment variables and the user's site directory out of the answer, so the
  // recorded path is the installation's own.
  options.argv = {interpreter, "-I", "-c", "import os, sys; print(os.pathsep.join(p for p in sys.path if p))"};
  options.std_in = win::Stdio::Null;
  options.std_out = win::Stdio::Pipe;
  options.std_err = win::Stdio::Null;
  try {
    auto process = win::Process::Start(options);
    auto out = process.TakeStdout();
    // The pipe is read to its end before the wait; a child blocked on a full pipe would otherwise
    // never exit.
    std::string text = win::ReadAll(out.get());
    process.Wait();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (process.ExitCode() != 0) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void RecordPythonInstalls(std::ostream& out) {
  const char* path = std::getenv("PATH");
  if (!path) return;
  // The whole file name must match: python3.12 yields "3.12", while python3 and python3.12-config
  // are passed over.
  static const std::regex name_pattern(R"(python(3\.\d+))");
  std::map<std::string, std::filesystem::path> found;  // version -> interpreter
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::error_code ec;
    // With the error code, a missing or unreadable PATH directory gives an empty loop instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      std::smatch m;
      std::string name = entry.path().filename().string();
      // The first match in PATH order wins, as in a shell.
      if (!std::regex_match(name, m, name_pattern) || found.count(m[1])) continue;
      // A file that cannot be executed does not claim its version, so a later directory can still
      // supply it.
      if (::access(entry.path().c_str(), X_OK) != 0) continue;
      found.emplace(m[1], entry.path());
    }
  }
  for (const auto& [version, interpreter] : found) {
    auto search_path = ModuleSearchPath(interpreter.string());
    if (!search_path) continue;
    std::string key = "SOFTWARE\\Python\\PythonCore\\" + version;
    std::string folder = interpreter.parent_path().string() + "/";
    win::registry::SetValue(win::Hive::LocalMachine, key + "\\InstallPath", "", folder);
    win::registry::SetValue(win::Hive::LocalMachine, key + "\\PythonPath", "", *search_path);
    out << "Recorded Python " << version << " (" << interpreter.string() << ")\n";
  }
}

}  // namespace kestrix
