#pragma once
// Wait time-outs in milliseconds, as the system's wait functions take them.
#include <chrono>
#include <cstdint>

namespace win {

using Millis = std::uint32_t;
inline constexpr Millis kInfinite = 0xFFFFFFFFu;

// The absolute moment a wait of `timeout` started now gives up; max() for kInfinite.
inline std::chrono::steady_clock::time_point DeadlineAfter(Millis timeout) {
  if (timeout == kInfinite) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
}

}  // namespace win
