#pragma once
// The debugged program's standard streams as the debugger sees them: listeners for
// its output and error (and, when asked, its input) that only the program, proving
// the session key, gets into; output read and handed on in whole pieces (the writes
// of one print close together make one piece, never a split character); input
// queued and written as fast as the program takes it, without blocking.
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/proven_listener.h"
#include "platform/win/socket.h"

namespace kx::debugger {

class ProgramStreams {
 public:
  // Receives each piece of output: "stdout" or "stderr", and the text.
  using OutputSink = std::function<void(const std::string& category, const std::string& text)>;

  explicit ProgramStreams(OutputSink sink);

  // Listens for output and error, and for input when `input`; the program proves
  // `key`. Throws win::SocketError.
  void Open(const std::string& key, bool input);
  std::uint16_t stdoutPort() const { return outputs_[0].listener.port(); }
  std::uint16_t stderrPort() const { return outputs_[1].listener.port(); }
  std::uint16_t stdinPort() const { return input_.port; }

  // Takes the program's connections that are waiting (strangers are sorted out).
  void Accept();
  // Accepts until both output streams are connected or `wait` has passed.
  void AwaitOutputs(win::Millis wait);

  // For a poll loop: the descriptors to watch, and how long the loop may sleep
  // (output waiting to be handed on wants the loop back soon).
  std::vector<pollfd> PollFds() const;
  int PollTimeout(int idle) const;
  // After the poll, with the same descriptors and their results.
  void Serve(const pollfd* fds, std::size_t count);
  // Hands on what was read: complete characters, or everything with `all`.
  void Flush(bool all = false);
  // Reads until the program closes its output (or `wait` passes), then flushes all.
  void Drain(win::Millis wait);

  // Queues input for the program; with `end` its input is closed after it. Empty,
  // or the text for the editor when the input is not the debugger's to give.
  std::string Input(const std::string& text, bool end);

 private:
  using Clock = std::chrono::steady_clock;
  struct Output {
    std::string category;
    kx::ProvenListener listener;
    std::optional<win::Socket> socket;
    std::string pending;
    Clock::time_point pendingSince;  // when the oldest byte of `pending` came
    bool ended = false;
  };
  struct InputStream {
    kx::ProvenListener listener;
    std::uint16_t port = 0;
    std::optional<win::Socket> socket;
    std::string queued;
    bool endAsked = false;
  };

  void Take(Output& o, kx::ProvenConnection connection);
  void Read(Output& o);
  void Emit(Output& o, bool all);
  void WriteInput();

  OutputSink sink_;
  Output outputs_[2];
  InputStream input_;
};

}  // namespace kx::debugger
