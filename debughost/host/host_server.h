#pragma once
// The host run as a server: the main thread serves the class objects, the engine
// thread owns every engine object and runs the debug session.
#include <functional>
#include <string>

#include "debughost/engine/program.h"

namespace debughost {

// Main thread: COM, the shutdown event, the engine thread, the class objects, a
// message loop until WM_QUIT, then clean-up. Returns the exit code (0).
// makeSession creates and starts the session on the engine thread; when it fails the
// process ends at once with exit code 0.
int RunServer(const CProgram::SessionFactory& makeSession);

// The engine thread's whole life: engine, program and session made, the program node
// published (then `published` runs, when given), the engine loop until the shutdown
// event. Returns false at once when the session could not start.
bool RunEngineThread(const CProgram::SessionFactory& makeSession, const win::Event& shutdown,
                     const std::function<void()>& published = {});

}  // namespace debughost
