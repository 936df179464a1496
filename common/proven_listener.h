#pragma once
// A listener that hands out only connections that prove themselves.
//
// Its port is no secret, so anyone may connect: every connection is a candidate
// until its first bytes pass the check, and candidates are read side by side, each
// with its own deadline, so a silent or slow peer cannot hold the line for the real
// one. A candidate that fails, closes or runs out of time is dropped; the listener
// keeps waiting. Step() never blocks longer than asked, so an event loop can call it
// on every turn and a thread can loop on it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/socket.h"

namespace kx {

enum class ProofVerdict { NeedMore, Accept, Reject };

struct ProofResult {
  ProofVerdict verdict = ProofVerdict::NeedMore;
  std::size_t proofBytes = 0;  // with Accept: how many of the bytes were the proof
};

struct ProvenConnection {
  win::Socket socket;
  std::string proof;     // the bytes the check accepted
  std::string leftover;  // bytes that came after the proof, in the same reads
};

class ProvenListener {
 public:
  // Called with everything a candidate sent so far, and whether it has closed its
  // side (no more will come).
  using Check = std::function<ProofResult(std::string_view received, bool closed)>;

  struct Limits {
    std::chrono::milliseconds perCandidate{2000};
    std::size_t maxBytes = 4096;      // a candidate that sends more without passing is dropped
    std::size_t maxCandidates = 16;   // past this, the oldest candidate makes room
  };

  ProvenListener() = default;
  ProvenListener(win::TcpListener listener, Check check, Limits limits);

  explicit operator bool() const { return static_cast<bool>(listener_); }
  std::uint16_t port() const { return listener_.port(); }

  // Accepts waiting connections and reads what candidates sent, waiting at most
  // `wait` for something to happen. Returns the first proven connection; the
  // listener then stops listening (one session, one connection).
  std::optional<ProvenConnection> Step(win::Millis wait);
  // From any thread: a Step in progress returns soon, and so does every later one.
  void Cancel();
  // The descriptors an event loop may poll to wake up for Step (candidates only).
  std::vector<int> CandidateFds() const;

 private:
  struct Candidate {
    win::Socket socket;
    std::string received;
    std::chrono::steady_clock::time_point deadline;
  };
  std::optional<ProvenConnection> Read(Candidate& c, bool& drop);

  win::TcpListener listener_;
  Check check_;
  Limits limits_;
  std::vector<Candidate> candidates_;
  bool done_ = false;
};

// The check of a standard-stream connection to `port` (see session_proof.h): its
// first bytes are the redirection preamble for `stream` under `key`.
ProvenListener::Check RedirectCheck(std::string key, std::string stream, std::uint16_t port);

}  // namespace kx
