#pragma once
// The processes whose parent is a given process, as the system lists them, and the
// ending of them with everything they started in their process groups. A debugger
// that loses its peer ends the program it left behind this way.
#include <sys/types.h>

#include <vector>

namespace win {

// Children of `parent` (any process of this user), read from /proc.
std::vector<pid_t> ChildProcesses(pid_t parent);

// Kills (SIGKILL) each child of `parent` and, when the child leads a process group
// of its own, that whole group. Returns how many children there were.
int KillChildProcesses(pid_t parent);

}  // namespace win
