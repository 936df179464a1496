#pragma once
// The registration switches of the host's command line.
#include <string>
#include <string_view>

namespace debughost {

enum class HostSwitch { Server, RegServer, UnregServer };

// Scans for "-" and "/"; at each, the whole rest of the line is compared, ignoring
// case, with "UnregServer" and then "RegServer"; the first match decides. So a dash
// or slash inside launch parameters (options, paths) never selects registration.
HostSwitch ParseHostSwitch(std::string_view commandLine);

// The host's command line as one text: the arguments joined by single blanks, as the
// launcher wrote them after the program path (the launch text keeps its line feeds).
std::string JoinHostCommandLine(int argc, const char* const* argv);

}  // namespace debughost
