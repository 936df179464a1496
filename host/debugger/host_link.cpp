/*
 * Opens a loopback listener with a token of its own, waits for the peer that presents this token,
 * and hands over that peer's connection. The constructor gives the listener a check that cuts the
 * first framed message out of the received bytes, parses it and compares its token. Step turns a
 * peer that passed into a Connection and the parsed handshake; AcceptHost repeats Step until a
 * deadline and keeps the process id from the handshake for hostPid.
 */
#include "host/debugger/host_link.h"

#include <unistd.h>

#include <chrono>

#include "common/text.h"

namespace kx::debugger {

using kx::dap::Json;

namespace {

// The size of the first framed message in `bytes`, once all of it is there.
std::optional<std::size_t> FirstFrameSize(std::string_view bytes) {
  // The size counts headers, blank line and body: for "Content-Length: 2", the blank line and
  // "{}", `end` is 17 and the total 17 + 4 + 2 = 23.
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  constexpr std::string_view kLength = "content-length:";
  std::string_view headers = bytes.substr(0, end);
  while (!headers.empty()) {
    const std::size_t cut = headers.find("\r\n");
    std::string_view line = headers.substr(0, cut);
    headers = cut == std::string_view::npos ? std::string_view() : headers.substr(cut + 2);
    if (!kx::StartsWithIgnoreCase(line, kLength)) continue;
    const std::string value(kx::TrimBlanks(line.substr(kLength.size())));
    // At most six digits, so stoul can neither throw nor overflow, and a peer cannot announce a
    // body above 999999 bytes.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 6)
      return std::nullopt;
    const std::size_t total = end + 4 + std::stoul(value);
    if (bytes.size() < total) return std::nullopt;
    return total;
  }
  return std::nullopt;
}

}  // namespace

// The port is read before the listener is moved away; the check holds its own copy of the token.
HostLink::HostLink() : token_(kx::dap::NewToken()) {
  win::TcpListener listener = win::TcpListener::Listen(0, win::kLoopback, 16);
  port_ = listener.port();
  listener_ = kx::ProvenListener(std::move(listener), HandshakeCheck(token_), kx::ProvenListener::Limits{});
}

std::string HostLink::EndpointText() const {
  return kx::dap::FormatEndpoint({std::string(win::kLoopback), port_, token_});
}

bool IsValidHandshake(const Json& message, const std::string& token) {
  // value() throws on anything but an object, so that is tested first. A missing member becomes
  // null, which equals neither string.
  if (!message.is_object() || message.value("type", Json()) != "event" ||
      message.value("event", Json()) != kx::dap::kHandshakeEvent)
    return false;
  auto body = message.find("body");
  if (body == message.end() || !body->is_object()) return false;
  auto presented = body->find("token");
  // get_ref throws on a value that is not a string, so the type is settled before the comparison.
  if (presented == body->end() || !presented->is_string()) return false;
  return kx::dap::TokensEqual(presented->get_ref<const std::string&>(), token);
}

kx::ProvenListener::Check HandshakeCheck(std::string token) {
  return [token = std::move(token)](std::string_view received, bool closed) {
    const std::optional<std::size_t> size = FirstFrameSize(received);
    if (!size) {
      // A header block must end soon; what cannot become a frame is refused.
      const bool hopeless = closed || (received.find("\r\n\r\n") != std::string_view::npos);
      return kx::ProofResult{hopeless ? kx::ProofVerdict::Reject : kx::ProofVerdict::NeedMore};
    }
    // Accept carries the frame's size, so that bytes after the handshake can be told apart from
    // it.
    const std::string_view frame = received.substr(0, *size);
    const Json message = Json::parse(frame.substr(frame.find("\r\n\r\n") + 4), nullptr, false);
    if (!message.is_discarded() && IsValidHandshake(message, token))
      return kx::ProofResult{kx::ProofVerdict::Accept, *size};
    return kx::ProofResult{kx::ProofVerdict::Reject};
  };
}

std::optional<HostLink::Accepted> HostLink::Step(win::Millis wait) {
  std::optional<kx::ProvenConnection> proven = listener_.Step(wait);
  if (!proven) return std::nullopt;
  proven->socket.SetNoDelay();
  Accepted accepted;
  const std::size_t head = proven->proof.find("\r\n\r\n");
  accepted.handshake = Json::parse(proven->proof.substr(head + 4), nullptr, false);
  // The connection gets a descriptor of its own, because the socket in `proven` is gone when this
  // function returns.
  accepted.connection = std::make_unique<kx::dap::Connection>(dup(proven->socket.fd()));
  // Bytes that came in behind the handshake were already taken off the socket; unless they are fed
  // in here, the host's next messages would be lost.
  accepted.connection->Feed(proven->leftover);
  return accepted;
}

std::unique_ptr<kx::dap::Connection> HostLink::AcceptHost(win::Millis timeout,
                                                          const std::function<bool()>& give_up) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  while (std::chrono::steady_clock::now() < deadline) {
    if (give_up && give_up()) return nullptr;
    // Short steps let give_up be asked in between; the last step may run past the deadline by up
    // to 50 ms.
    if (std::optional<Accepted> a = Step(50)) {
      hostPid_ = a->handshake.is_object() ? a->handshake["body"].value("pid", Json()) : Json();
      return std::move(a->connection);
    }
  }
  return nullptr;
}

// A pid that is missing, a string or a fraction counts as none and gives 0.
pid_t HostLink::hostPid() const {
  return hostPid_.is_number_integer() ? static_cast<pid_t>(hostPid_.get<long long>()) : 0;
}

}  // namespace kx::debugger
