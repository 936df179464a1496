#pragma once
// Listeners on ports the debug host can read back: it takes a redirection port from
// the last four characters of its launch token, so each port has exactly four digits.
#include <cstdint>

#include "platform/win/socket.h"

namespace kx {

inline constexpr int kFirstFourDigitPort = 1024;
inline constexpr int kLastFourDigitPort = 9999;

// A loopback listener on a free port between 1024 and 9999, tried at random until
// one binds. Throws win::SocketError when none could be had.
win::TcpListener ListenOnFourDigitPort(int backlog = 16);

// A loopback listener on `preferred`, or, when another program holds it, on a free
// four-digit port instead. Throws win::SocketError.
win::TcpListener ListenOnPreferredPort(std::uint16_t preferred, int backlog);

}  // namespace kx
