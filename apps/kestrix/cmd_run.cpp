// `kestrix run PROJECT`: runs a project's startup script without the debugger, as
// Ctrl+F5 does: the configuration's DebugLaunch with the no-debug flag. A captured
// run's Run window is the terminal (output shown, typed input passed on); a
// configuration with RunInShell runs its console script on the terminal itself.
#include <csignal>
#include <iostream>
#include <optional>

#include <unistd.h>

#include "apps/kestrix/command.h"
#include "apps/kestrix/project_road.h"
#include "apps/kestrix/run_window_terminal.h"
#include "platform/vsip/debugger.h"
#include "platform/win/message_queue.h"

namespace {

void IgnoreInterrupt(int) {}

int Run(const kestrix::Args& args) {
  std::string project, config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config" && i + 1 < args.size()) {
      config = args[++i];
    } else if (a.rfind("--config=", 0) == 0) {
      config = a.substr(9);
    } else if (a.rfind("-", 0) == 0 || !project.empty()) {
      std::cerr << "kestrix run: unexpected argument " << a << ". Run 'kestrix run --help'.\n";
      return kestrix::kExitUsage;
    } else {
      project = a;
    }
  }
  if (project.empty()) {
    std::cerr << "Usage: kestrix run PROJECT.pythonproj [--config NAME]\n";
    return kestrix::kExitUsage;
  }
  std::string error;
  auto launch = kestrix::ProjectLaunch::Open(project, config, &error);
  if (!launch) {
    std::cerr << "kestrix run: " << error << "\n";
    return kestrix::kExitFailure;
  }
  // Ctrl+C belongs to the program (the Run window passes it on as code 3).
  struct sigaction quiet {}, previous {};
  quiet.sa_handler = &IgnoreInterrupt;
  sigaction(SIGINT, &quiet, &previous);
  const bool console = launch->RunInShell();
  const bool ok = launch->Launch(DBGLAUNCH_NoDebug, &error);
  int code = kestrix::kExitFailure;
  if (!ok) {
    std::cerr << error << "\n";
  } else if (console) {
    // The console script waits on this terminal; its clean-up runs in this process.
    win::Process shell = launch->ConsoleRun();
    if (shell) shell.Wait();
    code = shell ? static_cast<int>(shell.ExitCode()) : kestrix::kExitFailure;
    // Its clean-up deletes the script once the shell has ended: not cut short by our exit.
    const std::string script = launch->ConsoleScript();
    for (int i = 0; i < 200 && !script.empty() && ::access(script.c_str(), F_OK) == 0; ++i) usleep(5000);
    launch->Pump();
  } else {
    std::optional<kestrix::RunWindowTerminal> terminal;
    if (HWND edit = launch->RunEdit()) terminal.emplace(edit, 0, 1);
    launch->TakeRunText();  // the terminal shows the window itself
    std::optional<int> ended;
    while (!(ended = launch->RunEnded())) {
      launch->Pump();
      launch->TakeRunText();
      // Output reaches the window by calls sent to this thread: they wake the wait at
      // once. The bound is for noticing the program's end.
      win::MsgWaitForMultiple({}, 10);
    }
    launch->Pump();
    terminal.reset();
    code = *ended;
  }
  sigaction(SIGINT, &previous, nullptr);
  return code;
}

const kestrix::CommandRegistration registration{{
    "run",
    "Run a Python project without the debugger.",
    "Usage: kestrix run PROJECT.pythonproj [--config NAME]\n\n"
    "Starts the project's startup script as the IDE's Start Without Debugging does,\n"
    "with the settings of the configuration NAME (default: the first one). The Run\n"
    "window is this terminal: the program's output and errors appear here and what\n"
    "you type goes to the program. With RunInShell set the program runs in a console\n"
    "script on this terminal, which waits for Enter at the end. Before the start the\n"
    "script's syntax is checked. The exit code is the program's; 1 when it could not\n"
    "be started (the reason is printed).\n",
    &Run}};

}  // namespace
