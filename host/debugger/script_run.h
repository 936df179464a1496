#pragma once
// A script run without the debugger ("noDebug" in a launch that names a program):
// the interpreter starts the script directly, its standard output and error share
// one pipe (so they keep the order they were written in) and come to the editor as
// output, as a project's captured run does; no debug host is started. In a terminal
// the launcher runs it there instead.
#include <memory>
#include <string>

#include "host/debugger/launch_settings.h"
#include "host/debugger/project_road.h"
#include "host/debugger/terminal_launch.h"

namespace kx::debugger {

// The program started; null with the reason in *error.
std::unique_ptr<ProjectRoad> StartScriptRun(const LaunchSettings& settings, std::string* error);

// The same run in the editor's terminal, by the launcher `launcher` gave it to: the
// program's output and input are the terminal's; its end and exit code come from the
// launcher.
std::unique_ptr<ProjectRoad> TerminalScriptRun(std::unique_ptr<LauncherLink> launcher);

}  // namespace kx::debugger
