// The run without the debugger in a console of its own: a temporary sh script
// changes into the project folder, runs the command line and waits for Enter; it
// runs attached to the user's terminal and is deleted soon after it started.
#include <unistd.h>

#include <thread>

#include "common/text.h"
#include "platform/win/command_line.h"
#include "platform/win/event.h"
#include "platform/win/pipe.h"
#include "platform/win/tempdir.h"
#include "project/launch/launch_context.h"

namespace kx::launch {
namespace {

constexpr win::Millis kHandOverWait = 3000;
constexpr win::Millis kScriptLifetime = 10000;

// One word for sh, exactly as given.
std::string ShellWord(std::string_view s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'') out += "'\\''";
    else out += ch;
  }
  return out + "'";
}

}  // namespace

std::string ConsoleScriptText(const std::u16string& workingDirectory, const std::u16string& commandLine) {
  std::string text = "#!/bin/sh\n";
  text += "cd " + ShellWord(WideToAnsi(workingDirectory)) + "\n";
  std::string command;
  for (const std::string& arg : win::SplitCommandLine(WideToAnsi(commandLine))) {
    if (!command.empty()) command += ' ';
    command += ShellWord(arg);
  }
  text += command + "\n";
  // The pause keeps the program's exit status for the script's own.
  text += "_kx_status=$?; printf 'Press Enter to continue . . . '; read _kx_pause; exit $_kx_status\n";
  return text;
}

void RunInConsole(ProjectConfig& config, CLaunchContext& c, const LaunchServices&) {
  const std::string text = ConsoleScriptText(c.workingDirectory, c.commandLine);
  std::string path;
  try {
    // A private directory and a name nobody can guess, never an existing file.
    win::TempFile file = win::CreateTempFile(WideToAnsi(c.projectName) + "-", ".sh");
    win::WriteAll(file.fd.get(), text);
    path = file.path.string();
  } catch (const std::exception&) {
    c.Fail(kNoTempBatch, 1);
  }
  win::ProcessOptions start;
  start.argv = {"/bin/sh", path};
  start.program = "/bin/sh";
  start.show_console = true;  // the user's terminal is its console
  win::Process process;
  try {
    process = win::Process::Start(start);
  } catch (const win::ProcessError& e) {
    ::unlink(path.c_str());
    // The system's own reason; the shell's code 49 only when there is none.
    c.systemError = e.code().value() ? static_cast<DWORD>(e.code().value()) : kShellStartFailed;
    c.result = 1;
    throw c;
  }
  ProjectConfig::ConsoleRun& state = config.LastConsoleRun();
  state.process = process;
  state.script = path;
  win::Event handedOver = state.handedOver;
  std::thread([process, path, handedOver] {
    const std::string script = path;  // the configuration's copy may be replaced from now on
    handedOver.Set();
    process.Wait(kScriptLifetime);
    ::unlink(script.c_str());
  }).detach();
  handedOver.Wait(kHandOverWait);
}

}  // namespace kx::launch
