// kxdebughost: the debug host. With /RegServer or /UnregServer it writes or removes
// its registry entries and exits; otherwise it runs one debug session as a server.
#include "debughost/dap/dap_endpoint.h"
#include "debughost/host/host_server.h"
#include "debughost/host/registration.h"
#include "debughost/host/switches.h"
#include "debughost/session/interp.h"

namespace {

// A process exit status keeps only the low byte; a failure must not read as 0.
int ExitCodeFor(HRESULT hr) {
  if (SUCCEEDED(hr)) return 0;
  int low = static_cast<int>(static_cast<std::uint32_t>(hr) & 0xFF);
  return low != 0 ? low : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace debughost;
  const std::string commandLine = JoinHostCommandLine(argc, argv);
  switch (ParseHostSwitch(commandLine)) {
    case HostSwitch::RegServer:
      return ExitCodeFor(RegisterHost(ModulePath()));
    case HostSwitch::UnregServer:
      return ExitCodeFor(UnregisterHost(ModulePath()));
    case HostSwitch::Server:
      break;
  }
  // A debugger that launched the host through DAP is reached from the published node.
  dap::InstallFromEnvironment();
  return RunServer([&](IInterp** session) -> HRESULT {
    kx::com::ComPtr<IInterp> s;
    HRESULT hr = CreateInterp(commandLine, {}, s.Put());
    if (FAILED(hr)) return hr;
    hr = s->StartSession();
    if (FAILED(hr)) {
      s->EndSession();
      return hr;
    }
    *session = s.Detach();
    return S_OK;
  });
}
