#pragma once
// One run or debug launch of a configuration: the launch context that every step
// fills in, the services of the package it uses, and the steps themselves. A step
// that fails sets the context's error text, system error and result and throws
// the context; DebugLaunch catches it and reports it to the user.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/comptr.h"
#include "platform/vsip/hierarchy.h"
#include "platform/vsip/output_window.h"
#include "platform/vsip/service_provider.h"
#include "platform/win/process.h"
#include "project/launch/python_config.h"

namespace kx::project {
class RunWindow;
}

namespace kx::launch {

class OutputMonitor;

// What the launch needs of the package that runs it.
struct LaunchServices {
  IServiceProvider* site = nullptr;
  project::RunWindow* runWindow = nullptr;
  OutputMonitor* monitor = nullptr;
  // The interpreter path (its discovery); empty when none is known.
  std::function<std::u16string()> interpreter;
};

class CLaunchContext {
 public:
  com::ComPtr<IVsHierarchy> rootItem;
  std::u16string projectName;       // the root item's name; names the console run's script
  std::u16string workingDirectory;  // the project folder, ending in its separator
  std::u16string scriptPath;        // full path of the startup script
  std::u16string commandLine;       // the Python process's command line (Windows form)
  DWORD systemError = 0;            // an error code to report, 0 for none
  DWORD launchFlags = 0;
  HRESULT result = S_OK;
  std::u16string errorText;         // for the user; never null
  std::uint16_t stdinPort = 0, stdoutPort = 0, stderrPort = 0;  // 0: not redirected

  // Sets the error text and throws this context.
  [[noreturn]] void Fail(std::u16string text, HRESULT hr = E_FAIL);
};

// Texts the launch shows.
inline constexpr char16_t kNoStartupScript[] =
    u"Could not find a startup script to launch.\nPlease select a script from Project Properties.";
inline constexpr char16_t kNoScriptFile[] = u"No script file specified, not debugging remotely.";
inline constexpr char16_t kNoInterpreter[] = u"Python interpreter location not specified.";
inline constexpr char16_t kSyntaxCheckFailed[] = u"Syntax check failed. Launch script illegal.";
inline constexpr char16_t kNoTempBatch[] = u"Failed to create Temp batch file.";
inline constexpr char16_t kDebugEngineFailed[] = u"Failed to launch debug engine. Possibly missing executable.";
inline constexpr unsigned kSystemErrorString = 50;  // the UI library's text around a system message
inline constexpr DWORD kShellStartFailed = 49;      // the system error of a console run that did not start

// The whole launch of `config` with the environment's launch flags.
HRESULT DebugLaunch(ProjectConfig& config, DWORD flags, const LaunchServices& services);
// Checks, command line, syntax check and the choice of the way to start.
HRESULT Launch(bool debug, ProjectConfig& config, CLaunchContext& context, const LaunchServices& services);

// The two ways without the debugger.
void RunCaptured(CLaunchContext& context, const LaunchServices& services);
void RunInConsole(ProjectConfig& config, CLaunchContext& context, const LaunchServices& services);
// The two ways with it.
void DebugCaptured(PythonConfig& config, CLaunchContext& context, const LaunchServices& services);
// `sessionKey` goes into the debug host's environment (none: the host makes its own).
void LaunchDebugHost(PythonConfig& config, CLaunchContext& context, const LaunchServices& services,
                     const std::string& sessionKey = {});

// The message box and error text of a launch without an interpreter; throws.
[[noreturn]] void FailNoInterpreter(CLaunchContext& context);

// The package's output pane (null when the environment has none).
com::ComPtr<IVsOutputWindowPane> LaunchOutputPane(IServiceProvider* site);

// The text the syntax-check object is given for a script's bytes (line feeds only):
// carriage returns become blanks, and it ends with a line feed.
std::u16string SyntaxCheckText(std::string_view fileText);

// The console run's sh script: into the folder, the command line split by the
// Windows rules with each argument quoted for sh, then a pause that waits for Enter.
std::string ConsoleScriptText(const std::u16string& workingDirectory, const std::u16string& commandLine);

}  // namespace kx::launch
