// The debug launch: the debug host's arguments, the hand-over of one debug target
// to the environment's debugger and, when the program has no console of its own,
// the output monitor that brings its output into the Run window.
#include "common/session_proof.h"
#include "common/text.h"
#include "platform/vsip/debugger.h"
#include "platform/win/registry.h"
#include "project/launch/launch_context.h"
#include "project/launch/launch_text.h"
#include "project/launch/output_monitor.h"
#include "project/windows/run_window.h"

namespace kx::launch {
namespace {

// Where the debug host's registration writes its executable path.
constexpr char kDebugHostAppId[] = "AppID\\{C087113F-EDE3-4D0E-B4F4-9AD3A5FC9F59}";

}  // namespace

std::u16string PythonConfig::BuildLaunchText(CLaunchContext& c, const LaunchServices& services) {
  LaunchTextInput in;
  in.interpreter = services.interpreter ? services.interpreter() : std::u16string();
  if (in.interpreter.empty()) FailNoInterpreter(c);
  in.workingDirectory = c.workingDirectory;
  in.launchArgs = settings_.launchArgs;
  in.switches = LaunchOptions();
  in.scriptPath = c.scriptPath;
  in.scriptArgs = settings_.scriptArgs;
  in.stdoutPort = c.stdoutPort;
  in.stdinPort = c.stdinPort;
  in.stderrPort = c.stderrPort;
  in.runInShell = settings_.runInShell;
  in.debugRemotely = settings_.debugRemotely;
  in.listenerPort = static_cast<std::int16_t>(settings_.listenerPort);
  LaunchTextResult text = kx::launch::BuildLaunchText(in);
  // A value the host could not read back would shift every later token.
  if (!text) c.Fail(AnsiToWide(text.error));
  return text.text;
}

void DebugCaptured(PythonConfig& config, CLaunchContext& c, const LaunchServices& services) {
  // The program proves with this key that the connections to the monitor are its own;
  // a remote program has the key file the user gave it.
  std::string key;
  try {
    key = config.Settings().debugRemotely ? kx::RemoteSessionKey() : kx::NewSessionKey();
  } catch (const std::exception& e) {
    c.Fail(AnsiToWide(e.what()));
  }
  if (services.runWindow) services.runWindow->ShowRunWindow();
  OutputMonitor::Ports ports{kStdoutRedirectPort, kStderrRedirectPort};
  // The program's input comes from the Run window too, unless it runs elsewhere.
  if (services.monitor)
    ports = services.monitor->StartOutputMonitor(kStdoutRedirectPort, kStderrRedirectPort, key,
                                                 !config.Settings().debugRemotely);
  c.stdoutPort = ports.stdoutPort;
  c.stderrPort = ports.stderrPort;
  c.stdinPort = ports.stdinPort;
  LaunchDebugHost(config, c, services, key);
}

void LaunchDebugHost(PythonConfig& config, CLaunchContext& c, const LaunchServices& services,
                     const std::string& sessionKey) {
  com::ComPtr<IVsDebugger> debugger;
  c.result = services.site ? vsip::QueryService(services.site, SID_SVsShellDebugger, debugger.Put()) : E_FAIL;
  if (FAILED(c.result) || !debugger) {
    if (SUCCEEDED(c.result)) c.result = E_NOINTERFACE;
    throw c;
  }
  const std::u16string text = config.BuildLaunchText(c, services);
  if (!win::registry::KeyExists(win::Hive::ClassesRoot, kDebugHostAppId)) {
    c.result = E_FAIL;
    throw c;
  }
  const std::u16string host =
      AnsiToWide(win::registry::GetString(win::Hive::ClassesRoot, kDebugHostAppId, "InprocServer32").value_or(""));

  VsDebugTargetInfo target{};
  target.cbSize = sizeof target;
  target.launchOperation = DLO_CreateProcess;
  target.exe = SysAllocString(host.c_str());
  target.arguments = SysAllocString(text.c_str());
  target.currentDirectory = SysAllocString(c.workingDirectory.c_str());
  if (!sessionKey.empty()) {
    std::u16string env = AnsiToWide(std::string(kx::kSessionKeyVariable) + "=" + sessionKey);
    env.push_back(u'\0');
    // The output monitor puts output and error back in the order they were written.
    env += AnsiToWide(std::string(kOrderedOutputVariable) + "=1");
    env.push_back(u'\0');
    target.environment = SysAllocStringLen(env.data(), static_cast<UINT>(env.size()));
  }
  target.launchFlags = c.launchFlags;
  target.sendToOutputWindow = 1;
  c.result = debugger->LaunchDebugTargets(1, &target);
  if (services.runWindow) services.runWindow->ShowRunWindow();
  SysFreeString(target.exe);
  SysFreeString(target.arguments);
  SysFreeString(target.currentDirectory);
  SysFreeString(target.environment);
  if (FAILED(c.result)) c.Fail(kDebugEngineFailed, c.result);
}

}  // namespace kx::launch
