/*
 * Joins launch parameters, the path of kxcall.py and the port text into one string, adding quotes
 * only around the interpreter and kxcall.py.
 */
#include "debughost/session/python_command.h"

#include "common/text.h"

namespace debughost {

std::string KxcallArgument(std::string_view hostDirectory) {
  std::string path = std::string(hostDirectory) + "kxcall.py";
  std::string trimmed(kx::TrimBlanks(path));
  if (!trimmed.empty() && (trimmed.front() == '"' || trimmed.back() == '"')) return trimmed;
  return '"' + trimmed + '"';
}

std::string BuildPythonCommandLine(const LaunchParameters& params, std::string_view hostDirectory,
                                   std::string_view portText) {
  std::string line;
  line += '"';
  line += params.interpreter;
  line += '"';
  // No blank is added on either side, so the options must bring their own separators.
  line += params.interpreterOptions;
  line += KxcallArgument(hostDirectory);
  line += " localhost ";
  line += portText;
  line += ' ';
  line += params.script;
  line += params.scriptArguments;
  return line;
}

}  // namespace debughost
