#pragma once
// The debugger front end that editors talk to: a DAP server that launches one debug
// host per session and relays between the editor and the host. The editor's launch
// becomes the host's launch text; the host connects back over loopback with a fresh
// token; the program's standard output and error arrive on listeners of this process
// and go to the editor as output events. Whatever happens to the host, the editor
// gets its exited and terminated events and an answer to every request.
#include <filesystem>

namespace kx::debugger {

// An extension request: {"text": TEXT, "end": true|false} gives TEXT to the program's
// standard input, and with end closes it. Served when the launch asked for
// "redirectInput"; the program reads end-of-file at once otherwise.
inline constexpr char kInputRequest[] = "kestrixInput";

struct AdapterOptions {
  std::filesystem::path hostExecutable;  // kxdebughost
  // `kestrix` itself: run as `kestrix register` when the requester component is not
  // registered in this KESTRIX_HOME yet, and as `kestrix debug-launcher` in the
  // editor's terminal. Empty: neither.
  std::filesystem::path registerProgram;
  // Relative paths in a launch are taken from here (the adapter's current directory
  // when empty).
  std::filesystem::path baseDirectory;
};

// Serves one editor on these descriptors (taken over; one socket may be both) until
// it disconnects or its input ends. Returns the process exit code for the front end.
int ServeDebugAdapter(const AdapterOptions& options, int clientIn, int clientOut);

}  // namespace kx::debugger
