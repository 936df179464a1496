#pragma once
// Starting one debug host: its command line is its path and the launch text, and
// its environment carries KESTRIX_DAP (the loopback address and fresh token it
// connects back to) and whatever the launching side adds (the session key). Both
// the DAP front end and the environment's debugger service start hosts this way.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/debugger/host_link.h"
#include "platform/win/fd.h"
#include "platform/win/process.h"

namespace kx::debugger {

struct StartedHost {
  win::Process process;
  win::UniqueFd console;          // what the host writes to its standard output and error
  std::unique_ptr<HostLink> link; // accept the host's connection on it
};

// Throws win::SocketError (no loopback listener) or win::ProcessError.
StartedHost StartDebugHost(const std::filesystem::path& executable, const std::string& launchText,
                           const std::filesystem::path& directory, const std::vector<std::string>& extraEnvironment);

}  // namespace kx::debugger
