#pragma once
// Starting one debug host in this process's stead: its command line is its path and
// the launch text, its environment this process's with the launch's entries added
// (KESTRIX_DAP for the way back, the session key). Both the DAP front end and the
// environment's debugger service start hosts this way.
#include <memory>
#include <string>
#include <vector>

#include "host/debugger/host_link.h"
#include "host/debugger/terminal_launch.h"
#include "platform/win/fd.h"
#include "platform/win/process.h"

namespace kx::debugger {

// The host with its standard output and error on one pipe (take it with TakeStdout),
// out of reach of the terminal's interrupt key. Throws win::ProcessError.
win::Process StartHostProcess(const HostStart& start);

struct StartedHost {
  win::Process process;
  win::UniqueFd console;           // what the host writes to its standard output and error
  std::unique_ptr<HostLink> link;  // accept the host's connection on it
};

// A new loopback link, and the host started with its KESTRIX_DAP added to
// `environment`. Throws win::SocketError (no loopback listener) or win::ProcessError.
StartedHost StartDebugHost(const std::string& executable, const std::string& launchText,
                           const std::string& directory, std::vector<std::string> environment);

}  // namespace kx::debugger
