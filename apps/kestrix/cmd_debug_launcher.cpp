// `kestrix debug-launcher ADDRESS`: run by an editor in its terminal at the debugger's
// request, so that the program debugged gets that terminal. It becomes the debug
// host that the debugger describes over ADDRESS (or, for a run without the debugger,
// the program's parent).
#include <cstdlib>
#include <iostream>
#include <optional>

#include "apps/kestrix/command.h"
#include "host/debugger/terminal_launch.h"

namespace {

int Run(const kestrix::Args& args) {
  if (args.size() != 1) {
    std::cerr << "Usage: kestrix debug-launcher ADDRESS\n";
    return kestrix::kExitUsage;
  }
  const char* token = std::getenv(kx::debugger::kLauncherTokenVariable);
  if (!token || !*token) {
    std::cerr << "kestrix debug-launcher: " << kx::debugger::kLauncherTokenVariable
              << " is not set; this command is run by the debugger, not by hand.\n";
    return kestrix::kExitUsage;
  }
  std::string error;
  // Back only from a run without the debugger (with its exit code), or on failure.
  if (std::optional<int> code = kx::debugger::ExecHostFromDebugger(args[0], token, &error)) return *code;
  std::cerr << "kestrix debug-launcher: " << error << "\n";
  return kestrix::kExitFailure;
}

const kestrix::CommandRegistration registration{{
    "debug-launcher", "Start a debug session in this terminal (run by the debugger).",
    "Usage: kestrix debug-launcher ADDRESS\n\n"
    "Run by an editor in its terminal when a launch asks for \"console\":\n"
    "\"integratedTerminal\" or \"externalTerminal\": connects to the debugger at ADDRESS,\n"
    "proves itself with the token in KESTRIX_LAUNCHER_TOKEN and becomes the debug host,\n"
    "so that the program gets this terminal. For a run without the debugger it starts\n"
    "the program itself and exits with the program's exit code.\n",
    &Run}};

}  // namespace
