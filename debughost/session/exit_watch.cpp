/*
 * Waits on a detached thread for a process to end and hands the news to the engine thread as a
 * posted call. The thread polls a pidfd beside the read end of a pipe, through which Stop wakes
 * it. The watch, the thread and the posted call share ownership of one Shared block, so the last
 * two may outlive the ExitWatch.
 */
#include "debughost/session/exit_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace debughost {

struct ExitWatch::Shared {
  std::function<void()> handler;  // engine thread only
  int stopPipe[2] = {-1, -1};
};

void ExitWatch::Start(pid_t pid, win::ThreadId engine, std::function<void()> handler) {
  Stop();
#ifdef SYS_pidfd_open
  // A pidfd becomes readable when the process ends, without reaping it: the session
  // still reads its exit code in its own time.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  auto shared = std::make_shared<Shared>();
  if (pipe2(shared->stopPipe, O_CLOEXEC) != 0) {
    close(pidfd);
    return;
  }
  shared->handler = std::move(handler);
  shared_ = shared;
  const int stopRead = shared->stopPipe[0];
  std::thread([shared, pidfd, stopRead, engine] {
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {stopRead, POLLIN, 0}};
    int n = 0;
    do {
      n = poll(fds, 2, -1);
    } while (n < 0 && errno == EINTR);
    close(pidfd);
    // A stop seen in the same poll wins over the exit, so nothing is posted.
    if (n > 0 && (fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN)) {
      win::PostCall(engine, [shared] {
        if (shared->handler) shared->handler();
      });
    }
    close(stopRead);
  }).detach();
#else
  (void)pid, (void)engine, (void)handler;
#endif
}

void ExitWatch::Stop() {
  if (!shared_) return;
  // A call already queued still runs later, but finds the handler empty and does nothing.
  shared_->handler = nullptr;
  if (shared_->stopPipe[1] >= 0) {
    const char byte = 1;
    (void)!write(shared_->stopPipe[1], &byte, 1);
    close(shared_->stopPipe[1]);
    shared_->stopPipe[1] = -1;
  }
  shared_.reset();
}

}  // namespace debughost
