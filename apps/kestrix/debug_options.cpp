/*
 * Points the adapter at programs under the running executable's own prefix and gives it a callback
 * that opens projects. The callback returns null with the reason in *error when opening fails.
 */
#include "apps/kestrix/debug_options.h"

#include "apps/kestrix/install_prefix.h"
#include "apps/kestrix/project_road.h"

namespace kestrix {

kx::debugger::AdapterOptions DebugAdapterOptions() {
  kx::debugger::AdapterOptions options;
  const auto prefix = InstallPrefix();
  options.hostExecutable = prefix / "bin" / "kxdebughost";
  options.registerProgram = prefix / "bin" / "kestrix";
  options.openProject = [](const std::string& project, const std::string& config,
                           std::string* error) -> std::unique_ptr<kx::debugger::ProjectRoad> {
    return ProjectLaunch::Open(project, config, error);
  };
  return options;
}

}  // namespace kestrix
