#include "project/launch/output_monitor.h"

#include <algorithm>
#include <thread>

#include "common/four_digit_port.h"
#include "common/proven_listener.h"
#include "platform/win/codepage.h"
#include "platform/win/ui.h"
#include "project/windows/run_window.h"

namespace kx::launch {
namespace {

constexpr win::Millis kTurn = 100;  // how often a waiting thread looks at the stop event

}  // namespace

struct OutputMonitor::Stream {
  kx::ProvenListener listener;
  std::thread thread;

  void Run(const win::Event& stop, const OutputMonitor::Append& append) {
    std::optional<kx::ProvenConnection> connection;
    while (!connection && !stop.IsSet()) connection = listener.Step(kTurn);
    if (!connection) return;
    win::Socket& socket = connection->socket;
    socket.SetNoDelay();
    std::string pending = connection->leftover;
    auto show = [&](bool all) {
      // A zero byte is dropped, not the end of the piece; a character cut between
      // two reads waits for its other bytes.
      pending.erase(std::remove(pending.begin(), pending.end(), '\0'), pending.end());
      // What came with the proof may be more than one read's worth: in pieces too.
      while (!pending.empty()) {
        std::string_view piece = std::string_view(pending).substr(0, kMonitorPeekSize);
        std::size_t n = win::CompleteUtf8Prefix(piece);
        // The last bytes at the end, or bytes that are no character at all, go as they are.
        if (n == 0 && (all || piece.size() == kMonitorPeekSize)) n = piece.size();
        if (n == 0) return;
        append(win::Utf8ToUtf16(piece.substr(0, n)));
        pending.erase(0, n);
      }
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
  if (streams_.empty()) return;
  stop_.Set();
  for (auto& s : streams_) s->listener.Cancel();
  for (auto& s : streams_)
    if (s->thread.joinable()) s->thread.join();
  streams_.clear();
}

OutputMonitor::Ports OutputMonitor::StartOutputMonitor(std::uint16_t stdoutPort, std::uint16_t stderrPort,
                                                       const std::string& key) {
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
  for (auto& s : streams_) {
    Stream* stream = s.get();
    s->thread = std::thread([stream, stop = stop_, append = append_] { stream->Run(stop, append); });
  }
  return ports;
}

}  // namespace kx::launch
