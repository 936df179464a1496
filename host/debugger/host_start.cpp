#include "host/debugger/host_start.h"

#include "debughost/dap/wire/endpoint.h"

namespace kx::debugger {

StartedHost StartDebugHost(const std::filesystem::path& executable, const std::string& launchText,
                           const std::filesystem::path& directory, const std::vector<std::string>& extraEnvironment) {
  StartedHost started;
  started.link = std::make_unique<HostLink>();
  win::ProcessOptions start;
  start.program = executable.string();
  start.argv = {executable.string(), launchText};
  start.working_directory = directory;
  std::vector<std::string> env = win::CurrentEnvironment();
  for (const std::string& entry : extraEnvironment) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos && eq > 0) win::SetEnvironmentValue(env, entry.substr(0, eq), entry.substr(eq + 1));
  }
  win::SetEnvironmentValue(env, kx::dap::kEndpointVariable, started.link->EndpointText());
  start.environment = std::move(env);
  start.show_console = false;
  start.new_process_group = true;  // the terminal's interrupt key is the front end's
  start.std_in = win::Stdio::Null;
  start.std_out = win::Stdio::Pipe;
  start.std_err = win::Stdio::Stdout;
  started.process = win::Process::Start(start);
  started.console = started.process.TakeStdout();
  return started;
}

}  // namespace kx::debugger
