#include "host/debugger/output_ports.h"

#include <cerrno>
#include <random>

namespace kx::debugger {

win::TcpListener ListenOnFourDigitPort() {
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> port(kFirstFourDigitPort, kLastFourDigitPort);
  constexpr int kAttempts = 200;
  for (int attempt = 1;; ++attempt) {
    try {
      return win::TcpListener::Listen(static_cast<std::uint16_t>(port(pick)), win::kLoopback, 16);
    } catch (const win::SocketError& e) {
      // Taken by someone else: another number. Any other failure will not go away.
      if (e.code().value() != EADDRINUSE || attempt == kAttempts) throw;
    }
  }
}

}  // namespace kx::debugger
