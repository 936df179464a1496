#pragma once
// The debugger's end of the road to one debug host: a loopback listener whose
// address and fresh token go to the host in KESTRIX_DAP, and the check of the token
// that the host presents in its first message. Anyone may connect to the port;
// connections are read side by side, each with its own deadline, so a silent or
// wrong peer is dropped without holding up the real host.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/proven_listener.h"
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
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

  struct Accepted {
    std::unique_ptr<kx::dap::Connection> connection;
    kx::dap::Json handshake;  // the host's first message (body: token, pid)
  };
  // One turn of waiting (at most `wait`): the host, once one has presented the
  // token; the listener is then closed.
  std::optional<Accepted> Step(win::Millis wait);

  // Steps until a host is accepted, `give_up` answers true (asked about every 50 ms)
  // or `timeout` has passed.
  std::unique_ptr<kx::dap::Connection> AcceptHost(win::Millis timeout,
                                                  const std::function<bool()>& give_up);
  // The process id the accepted host gave in its handshake (0 when none).
  pid_t hostPid() const;

 private:
  std::string token_;
  std::uint16_t port_ = 0;
  kx::ProvenListener listener_;
  kx::dap::Json hostPid_;
};

// True when the message is the handshake event carrying exactly this token.
bool IsValidHandshake(const kx::dap::Json& message, const std::string& token);
// The listener's check: the first framed message is that handshake.
kx::ProvenListener::Check HandshakeCheck(std::string token);

}  // namespace kx::debugger
