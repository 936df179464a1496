#include "host/debugger/host_link.h"

#include <unistd.h>

#include <chrono>

namespace kx::debugger {

using kx::dap::Json;

HostLink::HostLink()
    : listener_(win::TcpListener::Listen(0, win::kLoopback, 4)), token_(kx::dap::NewToken()) {}

std::string HostLink::EndpointText() const {
  return kx::dap::FormatEndpoint({std::string(win::kLoopback), listener_.port(), token_});
}

bool IsValidHandshake(const Json& message, const std::string& token) {
  if (message.value("type", std::string()) != "event" ||
      message.value("event", std::string()) != kx::dap::kHandshakeEvent)
    return false;
  auto body = message.find("body");
  if (body == message.end() || !body->is_object()) return false;
  auto presented = body->find("token");
  if (presented == body->end() || !presented->is_string()) return false;
  return kx::dap::TokensEqual(presented->get_ref<const std::string&>(), token);
}

std::unique_ptr<kx::dap::Connection> HostLink::AcceptHost(win::Millis timeout,
                                                          const std::function<bool()>& give_up,
                                                          win::Millis handshakeTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  while (std::chrono::steady_clock::now() < deadline) {
    if (give_up && give_up()) return nullptr;
    std::optional<win::Socket> socket = listener_.Accept(100);
    if (!socket) continue;
    socket->SetNoDelay();
    // The first message must come soon and carry the token; anything else is refused.
    auto connection = std::make_unique<kx::dap::Connection>(dup(socket->fd()));
    const auto handshakeDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(handshakeTimeout);
    std::optional<Json> first;
    bool open = true;
    try {
      while (!first && open && std::chrono::steady_clock::now() < handshakeDeadline) {
        first = connection->TakeMessage();
        if (first) break;
        if (!socket->WaitReadable(50)) continue;
        open = connection->ReadAvailable();
      }
    } catch (const kx::dap::ProtocolError&) {
      first.reset();
    }
    if (first && IsValidHandshake(*first, token_)) {
      listener_.Cancel();
      listener_.Close();
      return connection;
    }
    socket->Shutdown();  // a peer without the token is refused
  }
  return nullptr;
}

}  // namespace kx::debugger
