#pragma once
// How the debugger and the debug host find and trust each other: the debugger
// listens on loopback and hands the host "127.0.0.1:PORT:TOKEN" in KESTRIX_DAP; the
// host connects and presents the token in its first message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "debughost/dap/wire/framing.h"

namespace kx::dap {

inline constexpr char kEndpointVariable[] = "KESTRIX_DAP";
// The event the host sends first, carrying the token (body: token, pid).
inline constexpr char kHandshakeEvent[] = "kestrixHandshake";

struct Endpoint {
  std::string host;  // a numeric IPv4 loopback address
  std::uint16_t port = 0;
  std::string token;
};

// "HOST:PORT:TOKEN" with HOST a 127.x.y.z address, PORT 1-65535 and a non-empty
// token; anything else (another machine included) gives nullopt.
std::optional<Endpoint> ParseEndpoint(std::string_view text);
std::string FormatEndpoint(const Endpoint& endpoint);

// 32 random bytes from the system's generator, as 64 hexadecimal digits.
std::string NewToken();
// Compares in time that depends only on the lengths, not on where they differ.
bool TokensEqual(std::string_view a, std::string_view b);

// The capabilities the engine really has; the debugger front end answers an
// editor's initialize with the same list before any host runs.
Json EngineCapabilities();

}  // namespace kx::dap
