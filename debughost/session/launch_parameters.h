#pragma once
// The launch parameters as the host reads them from its own command line: the
// launcher writes one token per line, so the line is split at line feeds, a run of
// them counting as one and empty pieces dropped. Token 0 is the host's own path.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace debughost {

struct LaunchParameters {
  std::vector<std::string> tokens;  // T0..T11; a missing token reads as empty

  std::string workingDirectory;    // T1
  std::string interpreter;         // T2
  std::string interpreterOptions;  // T3, put straight after the quoted interpreter
  std::string script;              // T4, the quoted script path and a blank
  std::string scriptArguments;     // T5
  bool showConsole = false;        // T9 is "shell"
  bool remote = false;             // T10 is "DebugRemote=1"
  std::uint16_t listenerPort = 0;  // T11 when longer than one character
  std::string listenerPortText;    // T11 as written, handed to kxcall.py
  // 0 when not redirected; otherwise the number in the token's last four characters.
  std::uint16_t stdoutPort = 0;  // T6
  std::uint16_t stdinPort = 0;   // T7
  std::uint16_t stderrPort = 0;  // T8

  const std::string& Token(std::size_t i) const;
};

LaunchParameters ParseLaunchParameters(std::string_view commandLine);

// The value of a decimal number at the start of the text as the C library reads one
// (leading blanks, an optional sign, digits up to the first other character; 0 when
// there are none), cut to 16 bits.
std::uint16_t DecimalValue16(std::string_view text);

// A redirection token: when longer than one character, its last four characters
// as a decimal number (" Redirectstdout 8008" gives 8008, "12345" gives 2345).
std::uint16_t RedirectPort(std::string_view token);

}  // namespace debughost
