#pragma once
// The host's way to the debugger that launched it. KESTRIX_DAP in the environment
// names a loopback address and a token; publishing the program node then connects
// there, presents the token and serves the debugger's DAP requests on the engine
// thread for the rest of the session.
namespace debughost::dap {

// Reads KESTRIX_DAP and removes it from the environment (the debugged program never
// sees the token). With a valid value the machine debug manager's published nodes go
// to the DAP connection; returns false when the variable is absent or refused (then a
// message says why on standard error).
bool InstallFromEnvironment();

}  // namespace debughost::dap
