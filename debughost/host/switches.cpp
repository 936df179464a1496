/*
 * Chooses the host's mode from its joined command line, and builds that line from argv.
 */
#include "debughost/host/switches.h"

#include "common/text.h"

namespace debughost {

HostSwitch ParseHostSwitch(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '-' && line[i] != '/') continue;
    std::string_view rest = line.substr(i + 1);
    // "host /RegServer" leaves "RegServer" and matches; "host /RegServer x" leaves "RegServer x"
    // and ends as Server.
    if (kx::EqualsIgnoreCase(rest, "UnregServer")) return HostSwitch::UnregServer;
    if (kx::EqualsIgnoreCase(rest, "RegServer")) return HostSwitch::RegServer;
  }
  return HostSwitch::Server;
}

std::string JoinHostCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace debughost
