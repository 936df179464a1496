/*
 * Collects the one text by which the started program proves itself and tells where it listens. Run
 * steps the gate on a thread of its own, and the gate is given CheckHandshake to judge what a
 * connection has sent, which splits the text with ParseHandshake. The first proven text ends the
 * loop. mutex_ guards the text, the pass count and the finished flag, which Text and Settle read
 * from other threads.
 */
#include "debughost/session/handshake.h"

#include <chrono>

#include "common/session_proof.h"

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
  // Later colons stay in the cookie: "localhost:5000:a:b" gives machine localhost, port 5000 and
  // cookie a:b.
  h.cookie = rest.substr(second + 1);
  return h;
}

kx::ProofResult CheckHandshake(const std::string& key, std::string_view received, bool closed) {
  if (!received.empty()) {
    const Handshake h = ParseHandshake(received.substr(0, kMaxHandshakeBytes));
    if (kx::HandshakeCookieProven(key, h.machine, h.port, h.cookie))
      return {kx::ProofVerdict::Accept, received.size()};
  }
  // An unproven text may only be incomplete, so it is refused only once the peer has closed or
  // 2000 bytes are in.
  if (closed || received.size() >= kMaxHandshakeBytes) return {kx::ProofVerdict::Reject};
  return {kx::ProofVerdict::NeedMore};
}

HandshakeListener::HandshakeListener(std::uint16_t port, bool everyAddress, std::string key)
    : gate_(win::TcpListener::Listen(port, everyAddress ? "0.0.0.0" : win::kLoopback, 16),
            [key = std::move(key)](std::string_view received, bool closed) {
              return CheckHandshake(key, received, closed);
            },
            kx::ProvenListener::Limits{std::chrono::milliseconds(5000), kMaxHandshakeBytes, 16}),
      port_(gate_.port()) {}

HandshakeListener::~HandshakeListener() {
  Cancel();
  if (thread_.joinable()) thread_.Join();
}

void HandshakeListener::Start(win::Event received) {
  thread_ = win::Thread([this, received] { Run(received); });
}

void HandshakeListener::Cancel() {
  cancelled_ = true;
  gate_.Cancel();
}

std::string HandshakeListener::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void HandshakeListener::Settle(win::Millis bound) {
  // With 7 passes done, step 8 may be under way, so the wait is for pass 9.
  std::unique_lock lock(mutex_);
  // The step under way may have accepted before the call; the one after it cannot have.
  const unsigned long target = passes_ + 2;
  passed_.wait_for(lock, std::chrono::milliseconds(bound),
                   [&] { return finished_ || passes_ >= target; });
}

void HandshakeListener::Run(win::Event received) {
  while (!cancelled_) {
    std::optional<kx::ProvenConnection> proven = gate_.Step(50);
    std::lock_guard lock(mutex_);
    ++passes_;
    if (proven) {
      text_ = std::move(proven->proof);
      received.Set();
      break;
    }
    passed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // Releases a Settle still waiting for passes that will no longer come.
  finished_ = true;
  passed_.notify_all();
}

}  // namespace debughost
