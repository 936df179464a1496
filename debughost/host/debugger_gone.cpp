/*
 * Ends the process from a detached thread once the grace has passed, whatever the other threads
 * are doing.
 */
#include "debughost/host/debugger_gone.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/win/child_processes.h"

namespace debughost {

void EndHostWhenDebuggerGone(win::Millis grace) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  std::thread([grace] {
    std::this_thread::sleep_for(std::chrono::milliseconds(grace));
    win::KillChildProcesses(getpid());
    // _exit skips the stdio flush, so buffered output must be written out first.
    std::fflush(nullptr);
    _exit(0);
  }).detach();
}

}  // namespace debughost
