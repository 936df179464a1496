#pragma once
// Listeners for the debugged program's standard output and error, on ports with
// exactly four digits (see common/four_digit_port.h).
#include "common/four_digit_port.h"

namespace kx::debugger {

using kx::kFirstFourDigitPort;
using kx::kLastFourDigitPort;
using kx::ListenOnFourDigitPort;

}  // namespace kx::debugger
