#pragma once
// A script run without the debugger ("noDebug" in a launch that names a program):
// the interpreter starts the script directly, its standard output and error share
// one pipe (so they keep the order they were written in) and come to the editor as
// output, as a project's captured run does; no debug host is started.
#include <memory>
#include <string>

#include "host/debugger/launch_settings.h"
#include "host/debugger/project_road.h"

namespace kx::debugger {

// The program started; null with the reason in *error.
std::unique_ptr<ProjectRoad> StartScriptRun(const LaunchSettings& settings, std::string* error);

}  // namespace kx::debugger
