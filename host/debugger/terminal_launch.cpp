/*
 * Carries a launch between two processes: LauncherLink listens on loopback in the debugger, and
 * ExecHostFromDebugger, run in the terminal, connects, sends the proof line and reads one framed
 * JSON message. Step must have handed out a run before RunPid or RunExitCode has anything to
 * report. With run arguments the connection stays in use and brings back a process id and then an
 * exit code; without them the launcher's process is replaced by the host.
 */
#include "host/debugger/terminal_launch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/session_proof.h"
#include "debughost/dap/wire/endpoint.h"
#include "platform/win/process.h"
#include "platform/win/socket.h"

namespace kx::debugger {

using kx::dap::Json;

namespace {

constexpr std::string_view kProofTag = "KXLAUNCH ";

// The line feed belongs to the compared text, so a longer token that only begins with the right
// one does not match.
std::string ProofLine(const std::string& token) { return std::string(kProofTag) + token + "\n"; }

}  // namespace

LauncherLink::LauncherLink() : token_(kx::NewSessionKey()) {
  win::TcpListener listener = win::TcpListener::Listen(0, win::kLoopback, 4);
  // Port 0 lets the system choose, so the number is read back here, before the listener is moved
  // away; Address needs it.
  port_ = listener.port();
  listener_ = kx::ProvenListener(
      std::move(listener),
      [expected = ProofLine(token_)](std::string_view received, bool) {
        // A partial line decides nothing yet: if the expected line has 13 bytes, 12 received bytes
        // ask for more, and the 13th leads to Accept or Reject.
        if (received.size() < expected.size()) return kx::ProofResult{kx::ProofVerdict::NeedMore};
        if (kx::SameSecret(received.substr(0, expected.size()), expected))
          return kx::ProofResult{kx::ProofVerdict::Accept, expected.size()};
        return kx::ProofResult{kx::ProofVerdict::Reject};
      },
      kx::ProvenListener::Limits{});
}

std::string LauncherLink::Address() const { return std::string(win::kLoopback) + ":" + std::to_string(port_); }

bool LauncherLink::Step(win::Millis wait, const HostStart& start) {
  std::optional<kx::ProvenConnection> launcher = listener_.Step(wait);
  if (!launcher) return false;
  Json message{{"executable", start.executable},
               {"launchText", start.launchText},
               {"cwd", start.workingDirectory},
               {"environment", start.environment}};
  // An empty list is left out of the message, and the launcher takes the missing key as the order
  // to become the host.
  if (!start.runArguments.empty()) message["runArguments"] = start.runArguments;
  try {
    launcher->socket.SendAll(kx::dap::Frame(message));
  } catch (const win::SocketError&) {
    // A launcher that went away before it took the message is reported like no launcher at all.
    return false;
  }
  // `launcher` and its socket end with this call, so the run's connection works on a duplicate
  // descriptor.
  if (!start.runArguments.empty()) {
    // The launcher tells how the run went on the same connection.
    run_ = std::make_unique<kx::dap::Connection>(dup(launcher->socket.fd()));
    // Bytes already read behind the proof are no longer in the socket; without this step the
    // connection would miss them.
    run_->Feed(launcher->leftover);
  }
  return true;
}

// Brings runPid_ and runExit_ up to date without waiting: it takes the messages already buffered,
// then reads more only if the zero-timeout poll reports something, and goes round again. It does
// nothing before a run was given or once the exit code is known.
void LauncherLink::ReadRun() {
  if (!run_ || runExit_) return;
  for (;;) {
    while (auto m = run_->TakeMessage()) {
      if (m->contains("pid") && (*m)["pid"].is_number_integer()) runPid_ = (*m)["pid"].get<pid_t>();
      if (m->contains("exitCode") && (*m)["exitCode"].is_number_integer()) {
        runExit_ = (*m)["exitCode"].get<int>();
        return;
      }
    }
    // poll sees the descriptor and not the messages already buffered, which is why those are taken
    // first.
    pollfd p{run_->readFd(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    if (!run_->ReadAvailable()) {
      // At the end of the stream an exit code may still be waiting in the buffer, and it takes
      // precedence over the fallback of 1.
      while (auto m = run_->TakeMessage())
        if (m->contains("exitCode") && (*m)["exitCode"].is_number_integer()) runExit_ = (*m)["exitCode"].get<int>();
      if (!runExit_) runExit_ = 1;  // the launcher was ended before it could tell
      return;
    }
  }
}

pid_t LauncherLink::RunPid() {
  ReadRun();
  return runPid_;
}

std::optional<int> LauncherLink::RunExitCode() {
  ReadRun();
  return runExit_;
}

namespace {

// The run without the debugger: the program is this launcher's child on the terminal
// (the interrupt key reaches it; the launcher itself waits on), its id and exit code
// go back to the debugger.
int RunForDebugger(win::Socket& socket, const std::string& executable, const std::vector<std::string>& arguments) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, nullptr);
  sigaction(SIGQUIT, &ignore, nullptr);
  win::ProcessOptions start;
  start.argv = {executable};
  start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
  start.std_in = start.std_out = start.std_err = win::Stdio::Inherit;
  int code = 1;
  try {
    win::Process program = win::Process::Start(start);
    try {
      // The program runs on even if the debugger cannot be told its process id.
      socket.SendAll(kx::dap::Frame(Json{{"pid", program.pid()}}));
    } catch (const win::SocketError&) {
    }
    program.Wait();
    code = static_cast<int>(program.ExitCode());
  } catch (const win::ProcessError& e) {
    std::fprintf(stderr, "kestrix debug-launcher: cannot start %s: %s\n", executable.c_str(), e.what());
    // 127 is the code shells use for a command not found; it goes to the debugger like a program's
    // own exit code.
    code = 127;
  }
  try {
    socket.SendAll(kx::dap::Frame(Json{{"exitCode", code}}));
  } catch (const win::SocketError&) {
    // The debugger has gone: the terminal still shows how the program ended.
  }
  return code;
}

}  // namespace

std::optional<int> ExecHostFromDebugger(const std::string& address, const std::string& token, std::string* error) {
  const std::size_t colon = address.rfind(':');
  const std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  const std::string portText = colon == std::string::npos ? "" : address.substr(colon + 1);
  if (host.rfind("127.", 0) != 0 || portText.empty() ||
      portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5) {
    *error = "the debugger's address must be 127.x.y.z:PORT";
    return std::nullopt;
  }
  std::optional<Json> start;
  win::Socket socket;
  try {
    socket = win::Socket::Connect(host, static_cast<std::uint16_t>(std::stoi(portText)), 10000);
    socket.SendAll(ProofLine(token));
    // The connection gets a duplicate descriptor; `socket` keeps its own, which a run needs for
    // its reports after this block.
    kx::dap::Connection connection(dup(socket.fd()));
    start = connection.Read();
  } catch (const std::exception& e) {
    *error = std::string("cannot reach the debugger: ") + e.what();
    return std::nullopt;
  }
  if (!start || !(*start)["executable"].is_string() || !(*start)["launchText"].is_string() ||
      !(*start)["cwd"].is_string() || !(*start)["environment"].is_array()) {
    *error = "the debugger refused this launcher or sent no launch";
    return std::nullopt;
  }
  std::vector<std::string> runArguments;
  if (auto run = start->find("runArguments"); run != start->end() && run->is_array())
    for (const Json& a : *run)
      if (a.is_string()) runArguments.push_back(a.get<std::string>());
  const std::string executable = (*start)["executable"].get<std::string>();
  const std::string text = (*start)["launchText"].get<std::string>();
  const std::string cwd = (*start)["cwd"].get<std::string>();
  for (const Json& entry : (*start)["environment"]) {
    if (!entry.is_string()) continue;
    const std::string e = entry.get<std::string>();
    const std::size_t eq = e.find('=');
    // The first equals sign divides the entry, so "A=b=c" sets A to "b=c". A value already in the
    // environment is replaced, and an entry without a name is skipped.
    if (eq != std::string::npos && eq > 0) setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  // This comes after the loop, so the token is not inherited by the host or the program even if an
  // entry had set the variable again.
  unsetenv(kLauncherTokenVariable);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    *error = "cannot enter " + cwd + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!runArguments.empty()) return RunForDebugger(socket, executable, runArguments);
  char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>(text.c_str()), nullptr};
  // No shell is involved, so the line feeds in the launch text need no quoting. execv returns only
  // on failure; otherwise the host continues in this process with the environment and directory
  // set above.
  execv(executable.c_str(), argv);
  *error = "cannot start " + executable + ": " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace kx::debugger
