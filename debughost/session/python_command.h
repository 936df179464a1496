#pragma once
// The command line that starts the Python side of a session: the quoted
// interpreter, its options, the quoted kxcall.py from the host's directory, the IDE
// machine ("localhost"), the listener port text, then the script and its arguments.
#include <string>
#include <string_view>

#include "debughost/session/launch_parameters.h"

namespace debughost {

// hostDirectory ends with a separator; portText is what kxcall.py is told to
// connect to.
std::string BuildPythonCommandLine(const LaunchParameters& params, std::string_view hostDirectory,
                                   std::string_view portText);

// hostDirectory + "kxcall.py", trimmed of blanks, in double quotes unless it already
// begins or ends with one.
std::string KxcallArgument(std::string_view hostDirectory);

}  // namespace debughost
