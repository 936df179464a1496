/*
 * Accepts connections, collects the bytes they send and hands over the first one whose bytes the
 * check accepts. Step drives everything: it moves waiting connections into candidates_, polls them
 * in short slices and lets Read pass what has arrived to check_. Success empties the candidate
 * list, closes the listener and sets done_, so later Steps return nothing. Received bytes stay
 * with their candidate between Steps, so a proof may arrive in pieces.
 */
#include "common/proven_listener.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/session_proof.h"

namespace kx {

using Clock = std::chrono::steady_clock;

ProvenListener::ProvenListener(win::TcpListener listener, Check check, Limits limits)
    : listener_(std::move(listener)), check_(std::move(check)), limits_(limits) {}

void ProvenListener::Cancel() {
  if (listener_) listener_.Cancel();
}

std::vector<int> ProvenListener::CandidateFds() const {
  std::vector<int> fds;
  for (const Candidate& c : candidates_) fds.push_back(c.socket.fd());
  return fds;
}

// Drains the socket without blocking, then has the check judge all bytes received so far. On
// acceptance the socket is moved out of c, so the caller must discard that candidate.
std::optional<ProvenConnection> ProvenListener::Read(Candidate& c, bool& drop) {
  char buffer[4096];
  bool closed = false;
  for (;;) {
    const ssize_t n = ::recv(c.socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      c.received.append(buffer, static_cast<std::size_t>(n));
      // Tested after the append, so one read may overshoot: with a limit of 4096, up to 8192 bytes
      // can be held.
      if (c.received.size() > limits_.maxBytes) break;
      continue;
    }
    if (n < 0 && (errno == EINTR)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    closed = true;  // the peer's close, or a failed connection: nothing more comes
    break;
  }
  const ProofResult r = check_(c.received, closed);
  if (r.verdict == ProofVerdict::Accept) {
    ProvenConnection proven;
    // The cap keeps substr(n) in range even if a check reports more proof bytes than arrived.
    const std::size_t n = std::min(r.proofBytes, c.received.size());
    proven.proof = c.received.substr(0, n);
    proven.leftover = c.received.substr(n);
    proven.socket = std::move(c.socket);
    drop = true;
    return proven;
  }
  drop = r.verdict == ProofVerdict::Reject || closed || c.received.size() > limits_.maxBytes;
  return std::nullopt;
}

std::optional<ProvenConnection> ProvenListener::Step(win::Millis wait) {
  if (done_ || !listener_) return std::nullopt;
  const auto until = Clock::now() + std::chrono::milliseconds(wait);
  for (;;) {
    if (listener_.cancelled()) return std::nullopt;
    // Every waiting connection becomes a candidate.
    while (std::optional<win::Socket> s = listener_.Accept(0)) {
      // Candidates are appended in order of arrival, so the front is the oldest.
      if (candidates_.size() >= limits_.maxCandidates) candidates_.erase(candidates_.begin());
      s->SetNoDelay();
      candidates_.push_back({std::move(*s), {}, Clock::now() + limits_.perCandidate});
    }
    std::vector<pollfd> fds;
    for (const Candidate& c : candidates_) fds.push_back({c.socket.fd(), POLLIN, 0});
    const auto now = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    // Short slices: new connections on the listener are looked at between them.
    const int slice = static_cast<int>(std::clamp<long long>(left, 0, 20));
    if (!fds.empty()) {
      ::poll(fds.data(), fds.size(), slice);
    } else if (slice > 0) {
      if (std::optional<win::Socket> s = listener_.Accept(static_cast<win::Millis>(slice))) {
        s->SetNoDelay();
        candidates_.push_back({std::move(*s), {}, Clock::now() + limits_.perCandidate});
        continue;
      }
    }
    for (std::size_t i = 0; i < candidates_.size();) {
      bool drop = false;
      std::optional<ProvenConnection> proven;
      if (i < fds.size() && fds[i].revents) proven = Read(candidates_[i], drop);
      if (!drop && Clock::now() >= candidates_[i].deadline) drop = true;
      if (proven) {
        candidates_.clear();
        done_ = true;
        listener_.Cancel();
        listener_.Close();
        return proven;
      }
      if (drop) {
        candidates_[i].socket.Shutdown();
        candidates_.erase(candidates_.begin() + static_cast<std::ptrdiff_t>(i));
        // Both lists shrink together, so fds[i] keeps describing candidates_[i].
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (Clock::now() >= until) return std::nullopt;
  }
}

// The expected line is computed once and captured. The closed flag can be ignored because Read
// drops a closed candidate that is not accepted.
ProvenListener::Check RedirectCheck(std::string key, std::string stream, std::uint16_t port) {
  return [expected = RedirectPreamble(key, stream, port)](std::string_view received, bool) {
    // Judged only whole: refusing a wrong prefix early would tell a prober how much
    // of the proof it had right.
    if (received.size() < expected.size()) return ProofResult{ProofVerdict::NeedMore};
    if (SameSecret(received.substr(0, expected.size()), expected))
      return ProofResult{ProofVerdict::Accept, expected.size()};
    return ProofResult{ProofVerdict::Reject};
  };
}

}  // namespace kx
