#pragma once
// The debugger's end of the road to one debug host: a loopback listener whose
// address and fresh token go to the host in KESTRIX_DAP, and the check of the token
// that the host presents in its first message.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "debughost/dap/wire/connection.h"
#include "debughost/dap/wire/endpoint.h"
#include "platform/win/socket.h"

namespace kx::debugger {

class HostLink {
 public:
  // Listens on a free loopback port with a new token. Throws win::SocketError.
  HostLink();

  // The KESTRIX_DAP value for the host.
  std::string EndpointText() const;
  std::uint16_t port() const { return listener_.port(); }
  const std::string& token() const { return token_; }

  // Accepts connections until one presents the token in its first message within
  // `handshakeTimeout`; others are closed. Gives up when `give_up` answers true
  // (checked about every 100 ms) or after `timeout`. The listener is closed once a
  // host is accepted.
  std::unique_ptr<kx::dap::Connection> AcceptHost(win::Millis timeout,
                                                  const std::function<bool()>& give_up,
                                                  win::Millis handshakeTimeout = 5000);

 private:
  win::TcpListener listener_;
  std::string token_;
};

// True when the message is the handshake event carrying exactly this token.
bool IsValidHandshake(const kx::dap::Json& message, const std::string& token);

}  // namespace kx::debugger
