#include "debughost/dap/wire/endpoint.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace kx::dap {

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  Endpoint e;
  e.host = std::string(text.substr(0, first));
  in_addr address{};
  if (inet_pton(AF_INET, e.host.c_str(), &address) != 1) return std::nullopt;
  if ((ntohl(address.s_addr) >> 24) != 127) return std::nullopt;  // loopback only
  std::string_view port = text.substr(first + 1, second - first - 1);
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535)
    return std::nullopt;
  e.port = static_cast<std::uint16_t>(value);
  e.token = std::string(text.substr(second + 1));
  if (e.token.empty()) return std::nullopt;
  return e;
}

std::string FormatEndpoint(const Endpoint& e) {
  return e.host + ":" + std::to_string(e.port) + ":" + e.token;
}

std::string NewToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes for the session token");
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool TokensEqual(std::string_view a, std::string_view b) {
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

Json EngineCapabilities() {
  return Json{
      {"supportsConfigurationDoneRequest", true},
      {"supportsSetVariable", true},
      {"supportsEvaluateForHovers", true},
      {"supportsTerminateRequest", true},
      {"supportsValueFormattingOptions", true},
      {"supportsDelayedStackTraceLoading", true},
      {"supportTerminateDebuggee", true},
      // What the engine has no way to do.
      {"supportsConditionalBreakpoints", false},
      {"supportsHitConditionalBreakpoints", false},
      {"supportsLogPoints", false},
      {"supportsFunctionBreakpoints", false},
      {"supportsDataBreakpoints", false},
      {"supportsStepBack", false},
      {"supportsRestartRequest", false},
      {"supportsRestartFrame", false},
      {"supportsGotoTargetsRequest", false},
      {"supportsStepInTargetsRequest", false},
      {"supportsCompletionsRequest", false},
      {"supportsModulesRequest", false},
      {"supportsExceptionInfoRequest", false},
      {"supportsSetExpression", false},
      {"supportsLoadedSourcesRequest", false},
      {"supportsTerminateThreadsRequest", false},
      {"supportsSuspendDebuggee", false},
      {"supportsSingleThreadExecutionRequests", false},
      {"exceptionBreakpointFilters", Json::array()},
  };
}

}  // namespace kx::dap
