/*
 * Waits for the children of this process in two phases: non-blocking polls about every 20 ms until
 * the grace period ends, then SIGKILL and a blocking wait for those left.
 */
#include "host/debugger/child_cleanup.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/win/child_processes.h"

namespace kx::debugger {
namespace {

// The children of this process that /proc lists.
std::vector<pid_t> Children(pid_t except) {
  std::vector<pid_t> list;
  for (pid_t pid : win::ChildProcesses(getpid()))
    if (pid != except) list.push_back(pid);
  return list;
}

bool Reaped(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  // ECHILD means there is no such child left to wait for; without this case the pid would stay
  // listed until the deadline and count as killed. A result of 0 means it is still running.
  return r == pid || (r < 0 && errno == ECHILD);
}

}  // namespace

void AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

int EndAdoptedChildren(pid_t except, win::Millis grace) {
  std::vector<pid_t> left = Children(except);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pid_t> still;
    for (pid_t pid : left)
      if (!Reaped(pid)) still.push_back(pid);
    left.swap(still);
    if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : left) {
    kill(pid, SIGKILL);
    int status = 0;
    // A signal can interrupt the wait; without the retry the killed child could remain a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return static_cast<int>(left.size());
}

}  // namespace kx::debugger
