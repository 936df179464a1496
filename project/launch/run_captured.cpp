// The run without the debugger whose output is captured: the program's standard
// output and error share one pipe into the Run window, its input comes from it.
#include "common/text.h"
#include "platform/win/process.h"
#include "project/launch/launch_context.h"
#include "project/windows/run_window.h"

namespace kx::launch {

void RunCaptured(CLaunchContext& c, const LaunchServices& services) {
  win::ProcessOptions start;
  start.command_line = WideToAnsi(c.commandLine);
  start.working_directory = WideToAnsi(c.workingDirectory);
  start.show_console = false;
  start.std_in = win::Stdio::Pipe;
  start.std_out = win::Stdio::Pipe;
  start.std_err = win::Stdio::Stdout;  // one pipe keeps the order the program wrote in
  win::Process process;
  try {
    process = win::Process::Start(start);
  } catch (const win::ProcessError& e) {
    c.systemError = static_cast<DWORD>(e.code().value());
    c.result = 1;
    throw c;
  }
  win::UniqueFd output = process.TakeStdout();
  win::UniqueFd input = process.TakeStdin();
  if (!services.runWindow) return;
  services.runWindow->ShowRunWindow();
  services.runWindow->AttachProcess(std::move(process), std::move(output), std::move(input));
}

}  // namespace kx::launch
