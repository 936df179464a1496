#include "debughost/session/handshake.h"

#include <vector>

namespace debughost {

Handshake ParseHandshake(std::string_view text) {
  Handshake h;
  std::size_t first = text.find(':');
  if (first == std::string_view::npos) {
    h.machine = text;
    return h;
  }
  h.machine = text.substr(0, first);
  std::string_view rest = text.substr(first + 1);
  std::size_t second = rest.find(':');
  if (second == std::string_view::npos) {
    h.port = rest;
    return h;
  }
  h.port = rest.substr(0, second);
  h.cookie = rest.substr(second + 1);
  return h;
}

HandshakeListener::HandshakeListener(std::uint16_t port, bool everyAddress)
    : listener_(win::TcpListener::Listen(port, everyAddress ? "0.0.0.0" : win::kLoopback, 1)),
      port_(listener_.port()) {}

HandshakeListener::~HandshakeListener() {
  Cancel();
  if (thread_.joinable()) thread_.Join();
}

void HandshakeListener::Start(win::Event received) {
  thread_ = win::Thread([this, received] { Run(received); });
}

void HandshakeListener::Cancel() {
  cancelled_ = true;
  listener_.Cancel();
}

std::string HandshakeListener::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void HandshakeListener::Run(win::Event received) {
  while (!cancelled_) {
    std::optional<win::Socket> connection = listener_.Accept();
    if (!connection) break;
    bool got = false;
    try {
      connection->SetNoDelay();
      got = ReadHandshake(*connection);
    } catch (const win::SocketError&) {
      // A connection that failed on the way brings nothing; wait for the next.
    }
    if (got) {
      received.Set();
      break;
    }
  }
  listener_.Close();
}

bool HandshakeListener::ReadHandshake(win::Socket& connection) {
  // Short waits, so that Cancel is seen while a silent peer holds the connection.
  while (!connection.WaitReadable(50)) {
    if (cancelled_) return false;
  }
  if (cancelled_) return false;
  std::vector<char> buffer(kMaxHandshakeBytes);
  std::size_t available = connection.Peek(buffer.data(), buffer.size());
  if (available == 0) return false;
  // Exactly what the peek saw: that much is queued, so these reads do not block.
  std::size_t got = 0;
  while (got < available) {
    std::size_t n = connection.Recv(buffer.data() + got, available - got);
    if (n == 0) break;
    got += n;
  }
  std::lock_guard lock(mutex_);
  text_.assign(buffer.data(), got);
  return got > 0;
}

}  // namespace debughost
