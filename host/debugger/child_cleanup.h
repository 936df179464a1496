#pragma once
// The debug host starts the Python program in a process group of its own; when the
// host dies, that program would be left stopped forever. The debugger therefore
// adopts orphaned descendants (a child subreaper) and ends them when the session is
// over.
#include <sys/types.h>

#include "platform/win/timeout.h"

namespace kx::debugger {

// Makes this process the one that orphaned descendants are handed to.
void AdoptOrphans();

// Processes whose parent is this process, other than `except` (already reaped or
// watched elsewhere), are given `grace` to end by themselves, then killed; all are
// reaped. Returns how many were killed.
int EndAdoptedChildren(pid_t except, win::Millis grace);

}  // namespace kx::debugger
