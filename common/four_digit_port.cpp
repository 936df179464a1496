/*
 * Opens loopback listeners on random or preferred ports, where an address already in use leads to
 * another random pick and other socket errors go straight to the caller.
 */
#include "common/four_digit_port.h"

#include <cerrno>
#include <random>

namespace kx {

win::TcpListener ListenOnFourDigitPort(int backlog) {
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> port(kFirstFourDigitPort, kLastFourDigitPort);
  // Bounds the search: if the 200th pick is taken too, its error is rethrown.
  constexpr int kAttempts = 200;
  for (int attempt = 1;; ++attempt) {
    try {
      return win::TcpListener::Listen(static_cast<std::uint16_t>(port(pick)), win::kLoopback, backlog);
    } catch (const win::SocketError& e) {
      // Taken by someone else: another number. Any other failure will not go away.
      if (e.code().value() != EADDRINUSE || attempt == kAttempts) throw;
    }
  }
}

win::TcpListener ListenOnPreferredPort(std::uint16_t preferred, int backlog) {
  try {
    return win::TcpListener::Listen(preferred, win::kLoopback, backlog);
  } catch (const win::SocketError& e) {
    // Falls through to the random search only when the port is taken.
    if (e.code().value() != EADDRINUSE) throw;
  }
  return ListenOnFourDigitPort(backlog);
}

}  // namespace kx
