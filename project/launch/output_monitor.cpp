#include "project/launch/output_monitor.h"

#include <poll.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/four_digit_port.h"
#include "common/proven_listener.h"
#include "platform/win/codepage.h"
#include "platform/win/pipe.h"
#include "platform/win/ui.h"
#include "project/windows/run_window.h"

namespace kx::launch {
namespace {

constexpr win::Millis kTurn = 100;  // how often a waiting thread looks at the stop event

// Shows bytes that hold whole characters in pieces of at most one read's size; a
// zero byte is dropped, not the end of the piece.
void ShowPieces(std::string bytes, const OutputMonitor::Append& append) {
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    std::string_view piece = rest.substr(0, kMonitorPeekSize);
    std::size_t n = win::CompleteUtf8Prefix(piece);
    if (n == 0) n = piece.size();  // bytes that are no character at all go as they are
    append(win::Utf8ToUtf16(piece.substr(0, n)));
    rest.remove_prefix(n);
  }
}

std::uint32_t BigEndian32(std::string_view b) {
  return std::uint32_t(static_cast<unsigned char>(b[0])) << 24 | std::uint32_t(static_cast<unsigned char>(b[1])) << 16 |
         std::uint32_t(static_cast<unsigned char>(b[2])) << 8 | std::uint32_t(static_cast<unsigned char>(b[3]));
}

}  // namespace

// Output and error in the order the program wrote them: a program that numbers its
// writes across both streams (see kOrderedOutputMark) has each shown once all
// writes before it have been. A write that never comes (the program died in the
// middle of one) holds the rest back only until both streams have ended, or until
// too much is waiting.
struct OutputMonitor::Order {
  static constexpr std::size_t kMaxHeld = 1 << 20;
  std::mutex mu;
  std::uint32_t next = 0;
  std::map<std::uint32_t, std::string> held;  // writes that came before their turn
  std::size_t heldBytes = 0;
  int open = 0;  // numbered streams not yet ended

  void Opened() {
    std::lock_guard lock(mu);
    ++open;
  }
  void Deliver(std::uint32_t seq, std::string bytes, const Append& append) {
    std::lock_guard lock(mu);
    if (static_cast<std::int32_t>(seq - next) < 0) {
      // Its turn was given up on (a write before it never came): late, shown now.
      ShowPieces(std::move(bytes), append);
      return;
    }
    if (seq != next) {
      heldBytes += bytes.size();
      held[seq] = std::move(bytes);
      if (heldBytes > kMaxHeld) ShowHeld(append);
      return;
    }
    ShowPieces(std::move(bytes), append);
    ++next;
    for (auto it = held.find(next); it != held.end(); it = held.find(next)) {
      heldBytes -= it->second.size();
      ShowPieces(std::move(it->second), append);
      held.erase(it);
      ++next;
    }
  }
  void Ended(const Append& append) {
    std::lock_guard lock(mu);
    if (--open <= 0) ShowHeld(append);
  }

 private:
  // Gives up waiting: what is held goes in the order written, the gaps skipped.
  void ShowHeld(const Append& append) {
    std::vector<std::pair<std::uint32_t, std::string>> waiting(std::make_move_iterator(held.begin()),
                                                              std::make_move_iterator(held.end()));
    const std::uint32_t from = next;  // numbers wrap: order by distance from the expected one
    std::sort(waiting.begin(), waiting.end(),
              [from](const auto& a, const auto& b) { return a.first - from < b.first - from; });
    for (auto& [seq, bytes] : waiting) {
      ShowPieces(std::move(bytes), append);
      next = seq + 1;
    }
    held.clear();
    heldBytes = 0;
  }
};

struct OutputMonitor::Stream {
  kx::ProvenListener listener;
  std::thread thread;

  void Run(const win::Event& stop, const OutputMonitor::Append& append, Order& order) {
    std::optional<kx::ProvenConnection> connection;
    while (!connection && !stop.IsSet()) connection = listener.Step(kTurn);
    if (!connection) return;
    win::Socket& socket = connection->socket;
    socket.SetNoDelay();
    std::string pending = connection->leftover;
    enum class Mode { Unknown, Plain, Numbered } mode = Mode::Unknown;
    auto show = [&](bool all) {
      if (mode == Mode::Unknown) {
        const std::string_view mark = kOrderedOutputMark;
        const std::size_t n = std::min(pending.size(), mark.size());
        if (std::string_view(pending).substr(0, n) != mark.substr(0, n)) {
          mode = Mode::Plain;
        } else if (n == mark.size()) {
          mode = Mode::Numbered;
          pending.erase(0, n);
          order.Opened();
        } else if (all) {
          mode = Mode::Plain;
        } else {
          return;
        }
      }
      if (mode == Mode::Numbered) {
        // Whole writes only; a write cut short by the program's end is lost with it.
        while (pending.size() >= 8) {
          const std::uint32_t seq = BigEndian32(pending), size = BigEndian32(std::string_view(pending).substr(4));
          if (pending.size() - 8 < size) break;
          order.Deliver(seq, pending.substr(8, size), append);
          pending.erase(0, 8 + std::size_t(size));
        }
        return;
      }
      // A character cut between two reads waits for its other bytes; at the end
      // the last bytes go as they are.
      std::size_t n = all ? pending.size() : win::CompleteUtf8Prefix(pending);
      if (n == 0 && pending.size() >= kMonitorPeekSize) n = pending.size();
      if (n == 0) return;
      ShowPieces(pending.substr(0, n), append);
      pending.erase(0, n);
    };
    show(false);
    char buffer[kMonitorPeekSize];
    try {
      while (!stop.IsSet()) {
        if (!socket.WaitReadable(kTurn)) continue;
        const std::size_t n = socket.Peek(buffer, sizeof buffer);
        if (n == 0) break;  // the program closed its side
        const std::size_t got = socket.Recv(buffer, n);
        pending.append(buffer, got);
        show(false);
      }
      show(true);
    } catch (const std::exception&) {
      show(true);
      win::MessageBox("Kestrix", "error in socket receive");
    }
    if (mode == Mode::Numbered) order.Ended(append);
  }
};

// The program's standard input: what the Run window is given goes down a pipe, and
// from it to the program once it has connected (what is typed before waits there).
struct OutputMonitor::InputStream {
  kx::ProvenListener listener;
  win::UniqueFd typed;  // the read end; the Run window holds the write end
  std::thread thread;

  void Run(const win::Event& stop) {
    std::optional<kx::ProvenConnection> connection;
    while (!connection && !stop.IsSet()) connection = listener.Step(kTurn);
    if (!connection) return;
    win::Socket& socket = connection->socket;
    char buffer[4096];
    try {
      while (!stop.IsSet()) {
        pollfd p{typed.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kTurn)) <= 0) continue;
        const std::size_t n = win::ReadSome(typed.get(), buffer, sizeof buffer);
        if (n == 0) {
          socket.Shutdown();  // the user's input has ended: the program reads end-of-file
          break;
        }
        socket.SendAll(std::string_view(buffer, n));
      }
    } catch (const std::exception&) {
      // The program has closed its input or ended: nothing more goes to it.
    }
  }
};

OutputMonitor::OutputMonitor(win::Event stop, project::RunWindow* runWindow, Append append)
    : stop_(std::move(stop)), runWindow_(runWindow), append_(std::move(append)) {
  if (!append_)
    append_ = [runWindow](std::u16string_view piece) {
      if (runWindow) runWindow->AppendText(piece);
    };
}

OutputMonitor::~OutputMonitor() { Stop(); }

void OutputMonitor::Stop() {
  if (streams_.empty() && !input_) return;
  stop_.Set();
  for (auto& s : streams_) s->listener.Cancel();
  if (input_) input_->listener.Cancel();
  for (auto& s : streams_)
    if (s->thread.joinable()) s->thread.join();
  streams_.clear();
  if (input_ && input_->thread.joinable()) input_->thread.join();
  input_.reset();
}

OutputMonitor::Ports OutputMonitor::StartOutputMonitor(std::uint16_t stdoutPort, std::uint16_t stderrPort,
                                                       const std::string& key, bool input) {
  // The earlier run's threads end first, so that none of its output follows the
  // announcement, and let go of their ports before the new ones listen.
  Stop();
  stop_.Reset();
  if (runWindow_) {
    runWindow_->ClearRunWindow();
    runWindow_->AppendText(u"Starting Python debug run ...\n");
  }
  Ports ports;
  const std::pair<std::uint16_t, const char*> wanted[] = {{stdoutPort, "stdout"}, {stderrPort, "stderr"}};
  for (const auto& [port, name] : wanted) {
    std::uint16_t& got = name[3] == 'o' ? ports.stdoutPort : ports.stderrPort;
    try {
      win::TcpListener listener = kx::ListenOnPreferredPort(port, 1);
      got = listener.port();
      auto stream = std::make_shared<Stream>();
      stream->listener = kx::ProvenListener(std::move(listener), kx::RedirectCheck(key, name, got),
                                            kx::ProvenListener::Limits{});
      streams_.push_back(stream);
    } catch (const std::exception&) {
      got = 0;  // that stream is not shown
    }
  }
  if (input && runWindow_) {
    try {
      auto in = std::make_shared<InputStream>();
      win::TcpListener listener = kx::ListenOnFourDigitPort(1);
      const std::uint16_t port = listener.port();
      in->listener = kx::ProvenListener(std::move(listener), kx::RedirectCheck(key, "stdin", port),
                                        kx::ProvenListener::Limits{});
      win::Pipe pipe = win::Pipe::Create();
      if (SUCCEEDED(runWindow_->AttachInput(std::move(pipe.write)))) {
        in->typed = std::move(pipe.read);
        input_ = in;
        ports.stdinPort = port;
      }
    } catch (const std::exception&) {
      // Without the listener the program reads no input, as without a Run window.
    }
  }
  order_ = std::make_shared<Order>();
  for (auto& s : streams_) {
    Stream* stream = s.get();
    s->thread = std::thread(
        [stream, stop = stop_, append = append_, order = order_] { stream->Run(stop, append, *order); });
  }
  if (input_) input_->thread = std::thread([in = input_.get(), stop = stop_] { in->Run(stop); });
  return ports;
}

}  // namespace kx::launch
