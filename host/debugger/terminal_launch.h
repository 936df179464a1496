#pragma once
// Starting the debug host in the editor's terminal, so that the program gets a real
// terminal ("console": "integratedTerminal" or "externalTerminal"). The editor runs
// `kestrix debug-launcher ADDRESS` through the runInTerminal request; that launcher
// connects back to the debugger, proves itself with a one-time token from its
// environment, receives how to start the host and becomes the host (exec). The
// launch text holds line feeds and the host's environment holds the session's
// secrets, so neither goes through the editor's command line.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/proven_listener.h"
#include "debughost/dap/wire/connection.h"

namespace kx::debugger {

// The environment variable that carries the launcher's one-time token.
inline constexpr char kLauncherTokenVariable[] = "KESTRIX_LAUNCHER_TOKEN";

struct HostStart {
  std::string executable;
  std::string launchText;
  std::string workingDirectory;
  std::vector<std::string> environment;  // NAME=value entries added to the launcher's own
  // A run without the debugger: the program's arguments after `executable` (the
  // launch text is not used). The launcher then starts it as its child, tells the
  // debugger its process id and, once it has ended, its exit code.
  std::vector<std::string> runArguments = {};
};

// The debugger's side: a loopback listener that takes one launcher proving `token`.
class LauncherLink {
 public:
  // Throws win::SocketError.
  LauncherLink();
  std::string Address() const;  // 127.0.0.1:PORT, for the launcher's command line
  const std::string& token() const { return token_; }
  // One turn of waiting (at most `wait`); true once the launcher was given `start`.
  bool Step(win::Millis wait, const HostStart& start);

  // After a run was given: the program's process id (0 until the launcher has said
  // it), and its exit code once it has ended (1 when the launcher went without one).
  // Neither waits.
  pid_t RunPid();
  std::optional<int> RunExitCode();

 private:
  void ReadRun();

  std::string token_;
  std::uint16_t port_ = 0;
  kx::ProvenListener listener_;
  std::unique_ptr<kx::dap::Connection> run_;
  pid_t runPid_ = 0;
  std::optional<int> runExit_;
};

// The launcher's side: connects to `address`, proves the token and execs the host,
// or runs the program and returns its exit code. On failure returns nullopt with
// *error set.
std::optional<int> ExecHostFromDebugger(const std::string& address, const std::string& token, std::string* error);

}  // namespace kx::debugger
