#include "host/debugger/terminal_launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/session_proof.h"
#include "debughost/dap/wire/endpoint.h"
#include "platform/win/socket.h"

namespace kx::debugger {

using kx::dap::Json;

namespace {

constexpr std::string_view kProofTag = "KXLAUNCH ";

std::string ProofLine(const std::string& token) { return std::string(kProofTag) + token + "\n"; }

}  // namespace

LauncherLink::LauncherLink() : token_(kx::NewSessionKey()) {
  win::TcpListener listener = win::TcpListener::Listen(0, win::kLoopback, 4);
  port_ = listener.port();
  listener_ = kx::ProvenListener(
      std::move(listener),
      [expected = ProofLine(token_)](std::string_view received, bool) {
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
  const Json message{{"executable", start.executable},
                     {"launchText", start.launchText},
                     {"cwd", start.workingDirectory},
                     {"environment", start.environment}};
  try {
    launcher->socket.SendAll(kx::dap::Frame(message));
  } catch (const win::SocketError&) {
    return false;
  }
  return true;
}

void ExecHostFromDebugger(const std::string& address, const std::string& token, std::string* error) {
  const std::size_t colon = address.rfind(':');
  const std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  const std::string portText = colon == std::string::npos ? "" : address.substr(colon + 1);
  if (host.rfind("127.", 0) != 0 || portText.empty() ||
      portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5) {
    *error = "the debugger's address must be 127.x.y.z:PORT";
    return;
  }
  std::optional<Json> start;
  try {
    win::Socket socket = win::Socket::Connect(host, static_cast<std::uint16_t>(std::stoi(portText)), 10000);
    socket.SendAll(ProofLine(token));
    kx::dap::Connection connection(dup(socket.fd()));
    start = connection.Read();
  } catch (const std::exception& e) {
    *error = std::string("cannot reach the debugger: ") + e.what();
    return;
  }
  if (!start || !(*start)["executable"].is_string() || !(*start)["launchText"].is_string() ||
      !(*start)["cwd"].is_string() || !(*start)["environment"].is_array()) {
    *error = "the debugger refused this launcher or sent no launch";
    return;
  }
  const std::string executable = (*start)["executable"].get<std::string>();
  const std::string text = (*start)["launchText"].get<std::string>();
  const std::string cwd = (*start)["cwd"].get<std::string>();
  for (const Json& entry : (*start)["environment"]) {
    if (!entry.is_string()) continue;
    const std::string e = entry.get<std::string>();
    const std::size_t eq = e.find('=');
    if (eq != std::string::npos && eq > 0) setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  unsetenv(kLauncherTokenVariable);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    *error = "cannot enter " + cwd + ": " + std::strerror(errno);
    return;
  }
  char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>(text.c_str()), nullptr};
  execv(executable.c_str(), argv);
  *error = "cannot start " + executable + ": " + std::strerror(errno);
}

}  // namespace kx::debugger
