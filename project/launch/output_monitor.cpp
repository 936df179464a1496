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

  void Run(const win::Event& stop, project::RunWindow* window) {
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
      const std::size_t whole = all ? pending.size() : win::CompleteUtf8Prefix(pending);
      if (whole == 0) return;
      if (window) window->AppendText(win::Utf8ToUtf16(std::string_view(pending).substr(0, whole)));
      pending.erase(0, whole);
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

OutputMonitor::OutputMonitor(win::Event stop, project::RunWindow* runWindow)
    : stop_(std::move(stop)), runWindow_(runWindow) {}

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
  if (runWindow_) {
    runWindow_->ClearRunWindow();
    runWindow_->AppendText(u"Starting Python debug run ...\n");
  }
  // The earlier run's threads let go of their ports before the new ones listen.
  Stop();
  stop_.Reset();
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
    s->thread = std::thread([stream, stop = stop_, window = runWindow_] { stream->Run(stop, window); });
  }
  return ports;
}

}  // namespace kx::launch
