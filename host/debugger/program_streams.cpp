/*
 * Carries the program's output from sockets to the sink and the editor's input from a queue to a
 * socket. Open creates a listener per stream, and a connection replaces the waiting once it has
 * proved the key. In a poll loop, PollFds and PollTimeout come before the poll and Serve after it;
 * Serve reads, accepts, and flushes when nothing new arrived. Output gathers in a pending buffer
 * for each stream, so pieces can be joined and characters kept whole; Drain empties these buffers
 * at the end.
 */
#include "host/debugger/program_streams.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "host/debugger/output_ports.h"

namespace kx::debugger {
namespace {

// Pieces of output this close together are one (a large write arrives in several
// reads); a stream that never goes quiet is still handed on this often.
constexpr int kCoalesceMs = 3;
// Measured from the first byte of a piece, and checked only when a read brings more.
constexpr auto kLatency = std::chrono::milliseconds(50);
// A piece is handed on once it reaches 1 MiB, which bounds the memory a fast writer can take up.
constexpr std::size_t kPieceMax = 1u << 20;

// The longest prefix of complete UTF-8 sequences; the rest waits for more bytes.
std::size_t CompleteUtf8(const std::string& s) {
  // Steps back over continuation bytes to the lead byte and compares the length it promises with
  // what is there. For "a" E2 82, `back` is 1 and `need` is 3, but only 2 bytes are present, so 1
  // is returned and the two bytes wait.
  std::size_t n = s.size();
  std::size_t back = 0;
  while (back < 4 && back < n && (static_cast<unsigned char>(s[n - 1 - back]) & 0xC0) == 0x80) ++back;
  // Empty text, or nothing but continuation bytes: there is no lead byte to wait for, so all of it
  // may go.
  if (back == n) return n;
  const unsigned char lead = static_cast<unsigned char>(s[n - 1 - back]);
  std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return back + 1 >= need ? n : n - back - 1;
}

kx::ProvenListener ProvenStreamListener(const std::string& key, const char* stream, std::uint16_t* port) {
  win::TcpListener listener = ListenOnFourDigitPort();
  *port = listener.port();
  // The check is tied to key, stream name and port, so each listener has its own proof to ask for.
  return kx::ProvenListener(std::move(listener), kx::RedirectCheck(key, stream, *port),
                            kx::ProvenListener::Limits{});
}

}  // namespace

ProgramStreams::ProgramStreams(OutputSink sink) : sink_(std::move(sink)) {
  outputs_[0].category = "stdout";
  outputs_[1].category = "stderr";
}

// Call this before reading the ports, since they are known only once the listeners exist.
void ProgramStreams::Open(const std::string& key, bool input) {
  for (Output& o : outputs_) {
    std::uint16_t port = 0;
    o.listener = ProvenStreamListener(key, o.category.c_str(), &port);
  }
  if (input) input_.listener = ProvenStreamListener(key, "stdin", &input_.port);
}

void ProgramStreams::Take(Output& o, kx::ProvenConnection connection) {
  o.socket = std::move(connection.socket);
  if (o.pending.empty()) o.pendingSince = Clock::now();
  // Output may arrive right behind the proof; it is the start of the stream and must come before
  // anything read later.
  o.pending += connection.leftover;
}

void ProgramStreams::Accept() {
  for (Output& o : outputs_)
    if (!o.socket && o.listener && !o.ended)
      if (auto c = o.listener.Step(0)) Take(o, std::move(*c));
  WriteInput();
}

void ProgramStreams::AwaitOutputs(win::Millis wait) {
  // One deadline covers both streams: if the first uses up the whole wait, the second is not
  // stepped here.
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
  for (Output& o : outputs_)
    while (o.listener && !o.socket && Clock::now() < deadline)
      if (auto c = o.listener.Step(20)) Take(o, std::move(*c));
  WriteInput();
}

std::vector<pollfd> ProgramStreams::PollFds() const {
  std::vector<pollfd> fds;
  for (const Output& o : outputs_) {
    if (o.socket) {
      fds.push_back({o.socket->fd(), POLLIN, 0});
    } else if (o.listener && !o.ended) {
      // Peers still giving their proof are watched too, so the loop wakes to step the listener for
      // them.
      for (int fd : o.listener.CandidateFds()) fds.push_back({fd, POLLIN, 0});
    }
  }
  // An idle socket is nearly always writable, so watching it with an empty queue would make every
  // poll return at once.
  if (input_.socket && !input_.queued.empty()) fds.push_back({input_.socket->fd(), POLLOUT, 0});
  return fds;
}

int ProgramStreams::PollTimeout(int idle) const {
  for (const Output& o : outputs_)
    if (!o.pending.empty()) return kCoalesceMs;
  return idle;
}

void ProgramStreams::Serve(const pollfd* fds, std::size_t count) {
  bool arrived = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!fds[i].revents) continue;
    // Results are matched by descriptor, since the list also holds candidates and the input
    // socket.
    for (Output& o : outputs_)
      if (o.socket && o.socket->fd() == fds[i].fd) {
        Read(o);
        arrived = true;
      }
  }
  // Accepting waits until the results are used up; a candidate that became an output socket
  // earlier could match its old entry in `fds`.
  Accept();
  // Quiet for a moment: what came is one piece.
  if (!arrived) Flush();
}

void ProgramStreams::Read(Output& o) {
  char buffer[65536];
  const ssize_t n = ::read(o.socket->fd(), buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) {
    if (o.pending.empty()) o.pendingSince = Clock::now();
    o.pending.append(buffer, static_cast<std::size_t>(n));
    // A stream that keeps writing never gives Serve a quiet turn, so size and age force a piece
    // out here, without an unfinished character.
    if (o.pending.size() >= kPieceMax || Clock::now() - o.pendingSince > kLatency) Emit(o, false);
    return;
  }
  // End of file or a read error: no byte can complete a split character any more, so everything
  // goes out. `ended` then keeps the listener from being stepped again.
  Emit(o, true);
  o.socket.reset();
  o.ended = true;
}

void ProgramStreams::Emit(Output& o, bool all) {
  const std::size_t n = all ? o.pending.size() : CompleteUtf8(o.pending);
  if (n == 0) return;
  sink_(o.category, o.pending.substr(0, n));
  o.pending.erase(0, n);
}

void ProgramStreams::Flush(bool all) {
  for (Output& o : outputs_) Emit(o, all);
}

void ProgramStreams::Drain(win::Millis wait) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
  for (;;) {
    std::vector<pollfd> fds;
    // The list is rebuilt each round because Read drops a socket at its end. Streams that never
    // connected are not waited for.
    for (const Output& o : outputs_)
      if (o.socket) fds.push_back({o.socket->fd(), POLLIN, 0});
    if (fds.empty()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || ::poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) break;
    for (const pollfd& p : fds)
      if (p.revents)
        for (Output& o : outputs_)
          if (o.socket && o.socket->fd() == p.fd) Read(o);
  }
  Flush(true);
}

std::string ProgramStreams::Input(const std::string& text, bool end) {
  // This must be tested first: once the input is closed, listener and socket are both gone, and
  // the next test would give the wrong reason.
  if (input_.endAsked) return "The program's standard input was closed already.";
  if (!input_.listener && !input_.socket)
    return "The program's standard input is not fed by the debugger: launch with \"redirectInput\": true.";
  input_.queued += text;
  // Set before writing, so that the socket is closed in this same call if the whole queue goes
  // out. Text given before the program connects stays queued.
  if (end) input_.endAsked = true;
  WriteInput();
  return {};
}

// Sends what the socket takes now and returns; Accept, AwaitOutputs and Input call it again for
// the rest. If 4 of 10 queued bytes go out and the next send would block, 6 stay queued.
void ProgramStreams::WriteInput() {
  if (!input_.socket) {
    if (!input_.listener) return;
    auto c = input_.listener.Step(0);
    if (!c) return;
    input_.socket = std::move(c->socket);
    input_.listener = kx::ProvenListener();
  }
  while (!input_.queued.empty()) {
    // The flags keep a full socket from blocking the debugger and a closed one from raising
    // SIGPIPE; both show up as errors instead.
    const ssize_t n = ::send(input_.socket->fd(), input_.queued.data(), input_.queued.size(),
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      input_.queued.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    input_.queued.clear();  // the program closed its input: nothing more can go
    break;
  }
  // Reached only with an empty queue, so the program sees end of file after the last byte of
  // input.
  if (input_.endAsked) {
    input_.socket->Shutdown();
    input_.socket.reset();
  }
}

}  // namespace kx::debugger
