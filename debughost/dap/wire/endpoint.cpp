/*
 * Converts an endpoint between its one-line text and its parts, and builds the engine's capability
 * list as JSON. Parsing takes the text apart at the first two colons and refuses it at the first
 * part that breaks a rule, so a caller gets a complete Endpoint or none. Making and comparing
 * tokens is left to the shared session helpers. Nothing here keeps state between calls.
 */
#include "debughost/dap/wire/endpoint.h"

#include <arpa/inet.h>

#include <charconv>
#include <stdexcept>

#include "common/session_proof.h"

namespace kx::dap {

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  Endpoint e;
  e.host = std::string(text.substr(0, first));
  in_addr address{};
  // Takes dotted decimal only; a name such as "localhost" is refused, not looked up.
  if (inet_pton(AF_INET, e.host.c_str(), &address) != 1) return std::nullopt;
  if ((ntohl(address.s_addr) >> 24) != 127) return std::nullopt;  // loopback only
  std::string_view port = text.substr(first + 1, second - first - 1);
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops without error at the first character that is no digit, so "80x" is caught
  // only by the pointer test. The value is wider than the port, so 65536 is refused here instead
  // of wrapping to 0 in the cast below.
  if (ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535)
    return std::nullopt;
  e.port = static_cast<std::uint16_t>(value);
  e.token = std::string(text.substr(second + 1));
  if (e.token.empty()) return std::nullopt;
  return e;
}

std::string FormatEndpoint(const Endpoint& e) {
  // Checks nothing: a default Endpoint gives ":0:", which ParseEndpoint refuses.
  return e.host + ":" + std::to_string(e.port) + ":" + e.token;
}

std::string NewToken() { return kx::NewSessionKey(); }

bool TokensEqual(std::string_view a, std::string_view b) { return kx::SameSecret(a, b); }

Json EngineCapabilities() {
  return Json{
      {"supportsConfigurationDoneRequest", true},
      {"supportsSetVariable", true},
      {"supportsEvaluateForHovers", true},
      {"supportsTerminateRequest", true},
      {"supportsValueFormattingOptions", true},
      {"supportsDelayedStackTraceLoading", true},
      {"supportTerminateDebuggee", true},
      // Decided inside the program: a false condition costs no round trip.
      {"supportsConditionalBreakpoints", true},
      {"supportsHitConditionalBreakpoints", true},
      {"supportsLogPoints", true},
      {"supportsExceptionFilterOptions", false},
      {"exceptionBreakpointFilters",
       Json::array({Json{{"filter", "uncaught"},
                         {"label", "Uncaught exceptions"},
                         {"description", "Stop where an exception that nothing catches was raised."},
                         {"default", true}},
                    Json{{"filter", "raised"},
                         {"label", "Raised exceptions"},
                         {"description", "Stop wherever the program's own code raises an exception."},
                         {"default", false}}})},
      // What the engine has no way to do.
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
  };
}

}  // namespace kx::dap
