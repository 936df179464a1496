/*
 * Wraps pipe2, read and write so that interrupted reads and writes are retried and other failures
 * become std::system_error. ReadAll repeats ReadSome until it returns 0; WriteAll repeats write
 * until no data is left, under a guard that holds SIGPIPE back on the calling thread.
 */
#include "platform/win/pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace win {

Pipe Pipe::Create() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::size_t ReadSome(int fd, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
  }
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  while (std::size_t n = ReadSome(fd, buf, sizeof buf)) out.append(buf, n);
  return out;
}

namespace {

// Blocks SIGPIPE for this thread around a write and swallows one it raised, so a
// broken pipe shows up as EPIPE without touching the process-wide disposition.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before our write is not ours to swallow, so Consume leaves it alone.
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  void Consume() {
    if (already_pending_) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    timespec zero{0, 0};
    // The zero timeout takes the signal without waiting. This must happen before the destructor
    // restores the mask, which would let the signal through.
    while (sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ~SigpipeGuard() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
  bool already_pending_ = false;
};

}  // namespace

void WriteAll(int fd, std::string_view data) {
  SigpipeGuard guard;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because Consume makes system calls that can overwrite errno.
      int err = errno;
      if (err == EPIPE) guard.Consume();
      throw std::system_error(err, std::generic_category(), "write");
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace win
