/*
 * Turns the launcher's text, one token per line, into typed fields. ParseLaunchParameters splits
 * it once and then reads by position through Token, so a short command line leaves the later
 * fields empty, zero or false instead of failing. Port numbers all end in DecimalValue16; for
 * redirections RedirectPort first picks the tail of the token.
 */
#include "debughost/session/launch_parameters.h"

#include "common/text.h"

namespace debughost {

const std::string& LaunchParameters::Token(std::size_t i) const {
  // Static, so the reference handed back for a missing token outlives the call.
  static const std::string empty;
  return i < tokens.size() ? tokens[i] : empty;
}

std::uint16_t DecimalValue16(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Arithmetic modulo 2^16 gives the cut value however long the digit run is.
  std::uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  // The sign wraps within 16 bits as well: "-1" gives 65535.
  return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

std::uint16_t RedirectPort(std::string_view token) {
  if (token.size() <= 1) return 0;
  return DecimalValue16(token.size() > 4 ? token.substr(token.size() - 4) : token);
}

LaunchParameters ParseLaunchParameters(std::string_view commandLine) {
  LaunchParameters p;
  p.tokens = kx::SplitNonEmpty(commandLine, '\n');
  p.workingDirectory = p.Token(1);
  p.interpreter = p.Token(2);
  p.interpreterOptions = p.Token(3);
  p.script = p.Token(4);
  p.scriptArguments = p.Token(5);
  p.stdoutPort = RedirectPort(p.Token(6));
  p.stdinPort = RedirectPort(p.Token(7));
  p.stderrPort = RedirectPort(p.Token(8));
  p.showConsole = p.Token(9) == "shell";
  p.remote = p.Token(10) == "DebugRemote=1";
  // A one-character token leaves the port at 0 and its text empty.
  if (p.Token(11).size() > 1) {
    p.listenerPort = DecimalValue16(p.Token(11));
    p.listenerPortText = p.Token(11);
  }
  return p;
}

}  // namespace debughost
