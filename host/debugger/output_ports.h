#pragma once
// Listeners for the debugged program's standard output and error. The host reads a
// redirection port from the last four characters of its launch token, so each port
// has exactly four digits.
#include "platform/win/socket.h"

namespace kx::debugger {

inline constexpr int kFirstFourDigitPort = 1024;
inline constexpr int kLastFourDigitPort = 9999;

// A loopback listener on a free port between 1024 and 9999, tried at random until
// one binds. Throws win::SocketError when none could be had.
win::TcpListener ListenOnFourDigitPort();

}  // namespace kx::debugger
