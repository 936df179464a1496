/*
 * Starts a debug host as a child process whose console output comes back through one pipe.
 * StartDebugHost opens the link first, passes its endpoint in the environment to StartHostProcess,
 * and returns process, pipe and link together.
 */
#include "host/debugger/host_start.h"

#include "debughost/dap/wire/endpoint.h"

namespace kx::debugger {

win::Process StartHostProcess(const HostStart& host) {
  win::ProcessOptions start;
  start.program = host.executable;
  start.argv = {host.executable, host.launchText};
  start.working_directory = host.workingDirectory;
  std::vector<std::string> env = win::CurrentEnvironment();
  for (const std::string& e : host.environment) {
    // Only the first equals sign divides: "A=b=c" sets A to "b=c". Entries with no equals sign or
    // an empty name, such as "=x", are skipped.
    const std::size_t eq = e.find('=');
    if (eq != std::string::npos && eq > 0) win::SetEnvironmentValue(env, e.substr(0, eq), e.substr(eq + 1));
  }
  start.environment = std::move(env);
  start.show_console = false;
  start.new_process_group = true;  // the terminal's interrupt key is the front end's
  start.std_in = win::Stdio::Null;
  start.std_out = win::Stdio::Pipe;
  start.std_err = win::Stdio::Stdout;
  return win::Process::Start(start);
}

StartedHost StartDebugHost(const std::string& executable, const std::string& launchText,
                           const std::string& directory, std::vector<std::string> environment) {
  StartedHost started;
  // The link must exist before the process: its port and token go into the environment, and the
  // port already listens when the host connects.
  started.link = std::make_unique<HostLink>();
  environment.push_back(std::string(kx::dap::kEndpointVariable) + "=" + started.link->EndpointText());
  started.process = StartHostProcess({executable, launchText, directory, std::move(environment)});
  started.console = started.process.TakeStdout();
  return started;
}

}  // namespace kx::debugger
