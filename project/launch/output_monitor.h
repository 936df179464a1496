#pragma once
// The output monitor of a captured debug run: one thread per stream (standard
// output, standard error) accepts the debugged program's connection and copies what
// it sends into the Run window, in pieces of at most 2000 bytes. Only a connection
// that proves the session key is taken; strangers on the port are dropped and
// cannot hold the line. The threads end when the program closes its side, when the
// stop event is set (a new debug run) or when the monitor goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/event.h"

namespace kx::project {
class RunWindow;
}

namespace kx::launch {

inline constexpr std::uint16_t kStdoutRedirectPort = 8008;
inline constexpr std::uint16_t kStderrRedirectPort = 8001;
inline constexpr std::size_t kMonitorPeekSize = 2000;
// Output and error come on two connections, which lose the order between them. A
// debug run puts this variable, set to 1, in the program's environment: our side of
// the program then starts each stream with kOrderedOutputMark and sends every write
// as a frame, a sequence number counted across both streams and a length (4 bytes
// each, big-endian) before the bytes, so that the monitor shows them in order.
// A program started without it (a remote one) sends plain text, shown as it comes.
inline constexpr char kOrderedOutputVariable[] = "KESTRIX_ORDERED_OUTPUT";
inline constexpr std::string_view kOrderedOutputMark{"\0KXSEQ\n", 7};

class OutputMonitor {
 public:
  // Where each piece read goes (from the monitor's threads).
  using Append = std::function<void(std::u16string_view piece)>;
  // `stop` is the package's "Socket Monitor Stop" event (manual reset). The pieces go
  // to the end of the Run window unless `append` takes them.
  OutputMonitor(win::Event stop, project::RunWindow* runWindow, Append append = {});
  ~OutputMonitor();
  OutputMonitor(const OutputMonitor&) = delete;
  OutputMonitor& operator=(const OutputMonitor&) = delete;

  struct Ports {
    std::uint16_t stdoutPort = 0, stderrPort = 0;  // 0: that stream could not be had
    std::uint16_t stdinPort = 0;                   // 0: typed input does not reach the program
  };
  // Clears the Run window and announces the run, stops the monitors of an earlier
  // run, then listens on loopback for the two streams: on the ports asked for, or on
  // free four-digit ports when another program holds them. Connections must prove
  // `key`. With `input`, a third listener on a free four-digit port takes the
  // program's standard input, which gets what the user types into the Run window.
  // Returns the ports listened on.
  Ports StartOutputMonitor(std::uint16_t stdoutPort, std::uint16_t stderrPort, const std::string& key,
                           bool input = false);
  // Ends the threads of the current run and waits for them.
  void Stop();

 private:
  struct Order;
  struct Stream;
  struct InputStream;
  win::Event stop_;
  project::RunWindow* runWindow_;
  Append append_;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::shared_ptr<InputStream> input_;
  std::shared_ptr<Order> order_;
};

}  // namespace kx::launch
