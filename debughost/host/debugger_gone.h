#pragma once
// A host whose debugger has gone has no one to serve. The session is asked to end
// the program as usual, but the engine thread may be held by a running program for
// as long as it runs: past a short grace the host ends the program's processes and
// itself, so that nothing is left behind.
#include "platform/win/timeout.h"

namespace debughost {

inline constexpr win::Millis kDebuggerGoneGrace = 500;

// Starts the countdown (once; later calls do nothing).
void EndHostWhenDebuggerGone(win::Millis grace = kDebuggerGoneGrace);

}  // namespace debughost
