/*
 * Tells whether a command is a request name of the protocol by looking it up in a fixed table.
 */
#include "debughost/dap/wire/requests.h"

namespace kx::dap {

bool IsProtocolRequest(std::string_view command) {
  static constexpr std::string_view kRequests[] = {
      "attach", "breakpointLocations", "cancel", "completions", "configurationDone", "continue",
      "dataBreakpointInfo", "disassemble", "disconnect", "evaluate", "exceptionInfo", "goto",
      "gotoTargets", "initialize", "launch", "loadedSources", "locations", "modules", "next",
      "pause", "readMemory", "restart", "restartFrame", "reverseContinue", "scopes",
      "setBreakpoints", "setDataBreakpoints", "setExceptionBreakpoints", "setExpression",
      "setFunctionBreakpoints", "setInstructionBreakpoints", "setVariable", "source",
      "stackTrace", "stepBack", "stepIn", "stepInTargets", "stepOut", "terminate",
      "terminateThreads", "threads", "variables", "writeMemory"};
  // The match is exact, case included: "stepIn" is found, "stepin" is not, and an empty command
  // matches nothing. The search runs from front to back, so the table's order does not affect the
  // result.
  for (std::string_view r : kRequests)
    if (r == command) return true;
  return false;
}

}  // namespace kx::dap
