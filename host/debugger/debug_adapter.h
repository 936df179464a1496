#pragma once
// The debugger front end that editors talk to: a DAP server that launches one debug
// host per session and relays between the editor and the host. The editor's launch
// becomes the host's launch text; the host connects back over loopback with a fresh
// token; the program's standard output and error arrive on listeners of this process
// and go to the editor as output events. Whatever happens to the host, the editor
// gets its exited and terminated events and an answer to every request.
#include <filesystem>

#include "host/debugger/project_road.h"

namespace kx::debugger {

struct AdapterOptions {
  std::filesystem::path hostExecutable;  // kxdebughost
  // `kestrix` itself: run as `kestrix register` when the requester component is not
  // registered in this KESTRIX_HOME yet. Empty: never.
  std::filesystem::path registerProgram;
  // Relative paths in a launch are taken from here (the adapter's current directory
  // when empty).
  std::filesystem::path baseDirectory;
  // Opens projects for launches that name one ("project"); none: such launches fail.
  ProjectRoadFactory openProject;
};

// Serves one editor on these descriptors (taken over; one socket may be both) until
// it disconnects or its input ends. Returns the process exit code for the front end.
int ServeDebugAdapter(const AdapterOptions& options, int clientIn, int clientOut);

}  // namespace kx::debugger
