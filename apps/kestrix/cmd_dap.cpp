// `kestrix dap`: a Debug Adapter Protocol server on standard input and output, for
// editors. Each launch starts a debug host for the Python program and relays to it.
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "apps/kestrix/command.h"
#include "apps/kestrix/install_prefix.h"
#include "host/debugger/debug_adapter.h"

namespace {

int Run(const kestrix::Args& args) {
  if (!args.empty()) {
    std::cerr << "kestrix dap: takes no arguments (the editor sends the launch settings)\n";
    return kestrix::kExitUsage;
  }
  signal(SIGPIPE, SIG_IGN);
  // The protocol owns the real standard output; anything else printed by mistake
  // goes to standard error instead of corrupting it.
  const int in = dup(STDIN_FILENO);
  const int out = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  kx::debugger::AdapterOptions options;
  const auto prefix = kestrix::InstallPrefix();
  options.hostExecutable = prefix / "bin" / "kxdebughost";
  options.registerProgram = prefix / "bin" / "kestrix";
  return kx::debugger::ServeDebugAdapter(options, in, out);
}

const kestrix::CommandRegistration registration{{
    "dap", "Serve the Debug Adapter Protocol on stdin/stdout for editors.",
    "Usage: kestrix dap\n\n"
    "Speaks the Debug Adapter Protocol on standard input and output. An editor sends\n"
    "initialize, then launch with these arguments:\n"
    "  program      the Python script to debug (required)\n"
    "  args         its arguments (a list of strings)\n"
    "  cwd          its working directory (default: the script's folder)\n"
    "  python       the interpreter (default: python3 found on PATH)\n"
    "  stopOnEntry  stop at the first line (default: true)\n"
    "  console      internalConsole (default): output as output events;\n"
    "               integratedTerminal or externalTerminal: the program runs in the\n"
    "               editor's terminal (through runInTerminal)\n"
    "  redirectInput  internal console: the program's standard input comes from\n"
    "               kestrixInput requests ({\"text\": TEXT, \"end\": true|false})\n"
    "               instead of being at end of file\n"
    "Broken messages are skipped with a note on standard error.\n",
    &Run}};

}  // namespace
