#include "debughost/dap/dap_endpoint.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "debughost/dap/arguments.h"
#include "debughost/dap/dap_session.h"
#include "debughost/dap/wire/endpoint.h"
#include "debughost/host/debugger_gone.h"
#include "debughost/mdm/machine_debug_manager.h"
#include "platform/com/object.h"
#include "platform/win/message_queue.h"
#include "platform/win/socket.h"

namespace debughost::dap {
namespace {

constexpr win::Millis kConnectTimeout = 10000;

// Reads requests on a thread of its own and runs each on the engine thread. A
// request the session does not serve is answered at once from here.
void ReadRequests(std::shared_ptr<kx::dap::Connection> connection,
                  std::shared_ptr<DapSession> session, win::ThreadId engineThread) {
  for (;;) {
    std::optional<Json> message;
    try {
      message = connection->Read();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kxdebughost: debugger connection: %s\n", e.what());
      message.reset();
    }
    if (!message) break;
    // A message with fields of the wrong type gets an error naming the field.
    if (std::string error = MessageError(*message); !error.empty()) {
      std::fprintf(stderr, "kxdebughost: debugger message refused: %s\n", error.c_str());
      connection->Write(kx::dap::MakeErrorResponse(EchoableRequest(*message), error));
      continue;
    }
    if (Argument(TextArgument, *message, "type") != "request") continue;
    const std::string command = Argument(TextArgument, *message, "command");
    if (!DapSession::Serves(command)) {
      connection->Write(kx::dap::MakeErrorResponse(*message, DapSession::NotServedText(command)));
      continue;
    }
    if (session->AnswerWhileRunning(*message)) continue;
    if (!win::PostCall(engineThread, [session, request = std::move(*message)] {
          session->Handle(request);
        }))
      break;
  }
  win::PostCall(engineThread, [session] { session->PeerGone(); });
  // The debugger left (not this side ending the session): nothing may outlive it.
  if (!connection->ShutDownHere()) EndHostWhenDebuggerGone();
}

// The node was published: connect, present the token, and serve.
void Connect(const kx::dap::Endpoint& endpoint, IDebugProgramNode2* node) {
  win::Socket socket;
  try {
    socket = win::Socket::Connect(endpoint.host, endpoint.port, kConnectTimeout);
    socket.SetNoDelay();
  } catch (const win::SocketError& e) {
    std::fprintf(stderr, "kxdebughost: cannot reach the debugger: %s\n", e.what());
  }
  auto connection = std::make_shared<kx::dap::Connection>(socket ? dup(socket.fd()) : -1);
  connection->OnFault([](const std::string& what) {
    std::fprintf(stderr, "kxdebughost: debugger connection: %s\n", what.c_str());
  });
  socket.Close();
  auto session = std::make_shared<DapSession>(connection, node);
  if (connection->readFd() < 0 ||
      !connection->Write(kx::dap::MakeEvent(
          kx::dap::kHandshakeEvent,
          Json{{"token", endpoint.token}, {"pid", static_cast<long long>(getpid())}}))) {
    // No debugger will ever attach: end the program instead of waiting for one.
    const win::ThreadId engine = win::CurrentThreadId();
    win::PostCall(engine, [session] { session->PeerGone(); });
    return;
  }
  // The reader lives as long as the process; the host ends with the session.
  std::thread(ReadRequests, connection, session, win::CurrentThreadId()).detach();
}

}  // namespace

bool InstallFromEnvironment() {
  const char* value = std::getenv(kx::dap::kEndpointVariable);
  if (!value) return false;
  std::optional<kx::dap::Endpoint> endpoint = kx::dap::ParseEndpoint(value);
  unsetenv(kx::dap::kEndpointVariable);
  if (!endpoint) {
    std::fprintf(stderr,
                 "kxdebughost: %s must be 127.0.0.1:PORT:TOKEN (a loopback address); ignored\n",
                 kx::dap::kEndpointVariable);
    return false;
  }
  mdm::SetProgramNodeSink({[endpoint = *endpoint](IDebugProgramNode2* node) { Connect(endpoint, node); },
                           {}});
  return true;
}

}  // namespace debughost::dap
