/*
 * Starts programs with posix_spawn and follows them to their end through a State held by the
 * Process. Start finds the program, turns the streams and working directory into spawn actions,
 * spawns, and then asks for a pidfd to wait on. Every later question about the child goes through
 * ReapLocked, which collects its status with waitpid under the state's mutex and stores the exit
 * code for good. A child still running when its State is destroyed is left to a detached thread
 * that reaps it.
 */
#include "platform/win/process.h"

#include "platform/win/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace win {

struct Process::State {
  pid_t pid = -1;
  UniqueFd pidfd;  // readable once the child has ended; absent on old kernels
  // Our ends of the pipes, set only for streams started as Stdio::Pipe, until the Take functions
  // move them out.
  UniqueFd in, out, err;

  std::mutex mutex;
  bool reaped = false;
  std::uint32_t exit_code = kStillActive;
  bool terminated = false;
  std::uint32_t terminate_code = 0;

  // Collects the child's status if it has ended. Caller holds `mutex`.
  bool ReapLocked() {
    if (reaped) return true;
    if (pid <= 0) return true;  // never started; waitpid(-1) would take someone else's child
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    // Set on failure too: once the child is collected its pid may be reused, so waitpid must not
    // be called on it again.
    reaped = true;
    if (r < 0) {
      exit_code = 0;  // someone else reaped it; nothing more to learn
    } else if (WIFEXITED(status)) {
      exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      int sig = WTERMSIG(status);
      // Exit status 3 gives 3 and a death by signal 11 gives 139. After Terminate(5) a SIGKILL
      // gives 5; without Terminate it gives 137.
      exit_code = (terminated && sig == SIGKILL) ? terminate_code : 128u + static_cast<std::uint32_t>(sig);
    }
    return true;
  }

  bool Reap() {
    std::lock_guard lock(mutex);
    return ReapLocked();
  }

  // The mutex is held only inside each Reap, not while sleeping, so other threads can query or
  // terminate the child during a long wait.
  bool WaitFor(Millis timeout) {
    if (Reap()) return true;
    auto deadline = DeadlineAfter(timeout);
    if (pidfd) {
      for (;;) {
        int ms = -1;
        if (timeout != kInfinite) {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
          ms = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd p{pidfd.get(), POLLIN, 0};
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        // Checked before the timeout result, so a child that ends just as the time runs out still
        // counts as ended.
        if (Reap()) return true;
        if (r == 0) return false;
        // Readable but not yet collectable: give the kernel a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // No pidfd: poll the status with a growing pause.
    auto pause = std::chrono::milliseconds(1);
    while (!Reap()) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      // The pause grows 1, 2, 4, 8, 16, 32 ms and stays at 32; the sleep above is cut to the time
      // left so it does not aim past the deadline.
      if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    return true;
  }

  ~State() {
    std::lock_guard lock(mutex);
    if (!ReapLocked()) {
      // Nobody waits any more; a detached reaper keeps the child from staying a zombie.
      pid_t p = pid;
      // Takes the pid by value because this State is gone by the time the thread uses it. A State
      // whose spawn failed has pid -1, counts as reaped and gets no thread.
      std::thread([p] {
        int status;
        while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
};

namespace {

std::string Describe(const std::string& program) { return "cannot start \"" + program + "\""; }

// Moves a descriptor above the standard three so dup2 onto 0..2 cannot clobber it.
UniqueFd HighCopy(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) throw ProcessError(errno, "cannot copy descriptor " + std::to_string(fd));
  return UniqueFd(copy);
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&a_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a_); }
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

class SpawnAttr {
 public:
  SpawnAttr() { posix_spawnattr_init(&a_); }
  ~SpawnAttr() { posix_spawnattr_destroy(&a_); }
  posix_spawnattr_t* get() { return &a_; }

 private:
  posix_spawnattr_t a_;
};

}  // namespace

Process Process::Start(const ProcessOptions& options) {
  // A command line wins over argv when both are given. argv[0] reaches the child unchanged even if
  // options.program names another file.
  std::vector<std::string> argv =
      options.command_line.empty() ? options.argv : SplitCommandLine(options.command_line);
  if (argv.empty()) throw ProcessError(EINVAL, "cannot start a process: empty command line");

  std::string wanted = options.program.empty() ? argv[0] : options.program;
  std::optional<std::filesystem::path> program;
  if (!options.program.empty()) {
    // An explicit program is a path; "./x" and "x" both mean this directory's x.
    std::string as_path = wanted.find('/') == std::string::npos ? "./" + wanted : wanted;
    program = FindOnPath(as_path);
  } else {
    program = FindOnPath(wanted);
  }
  if (!program) throw ProcessError(ENOENT, Describe(wanted) + ": program not found or not executable");

  std::filesystem::path cwd;
  if (!options.working_directory.empty()) {
    std::error_code ec;
    cwd = std::filesystem::absolute(options.working_directory, ec);
    // Checked before spawning so that a bad directory gets its own message.
    struct stat st;
    if (ec || ::stat(cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw ProcessError(ENOENT, Describe(wanted) + ": working directory \"" +
                                     options.working_directory.string() + "\" does not exist");
  }

  auto state = std::make_shared<State>();
  SpawnActions actions;
  // Our copy of a pipe's write end must close as well, or its reader would never see end of file.
  std::vector<UniqueFd> child_ends;  // closed here once the child has its copies
  UniqueFd dev_null;
  // Opens /dev/null on first need and shares the one descriptor among all streams that want it.
  auto null_fd = [&]() {
    if (!dev_null) {
      dev_null.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
      if (!dev_null) throw ProcessError(errno, Describe(wanted) + ": cannot open /dev/null");
    }
    return dev_null.get();
  };

  const StdStream* streams[3] = {&options.std_in, &options.std_out, &options.std_err};
  UniqueFd* keep[3] = {&state->in, &state->out, &state->err};
  for (int target = 0; target < 3; ++target) {
    Stdio mode = streams[target]->mode;
    if (mode == Stdio::Default) mode = options.show_console ? Stdio::Inherit : Stdio::Null;
    // Following standard output has a meaning only for standard error; the other two streams fall
    // back to Inherit.
    if (mode == Stdio::Stdout && target != 2) mode = Stdio::Inherit;
    int source = -1;
    switch (mode) {
      case Stdio::Default:
      case Stdio::Inherit:
        break;
      case Stdio::Null:
        source = null_fd();
        break;
      case Stdio::Pipe: {
        Pipe p = Pipe::Create();
        if (target == 0) {
          *keep[0] = std::move(p.write);
          child_ends.push_back(std::move(p.read));
        } else {
          *keep[target] = std::move(p.read);
          child_ends.push_back(std::move(p.write));
        }
        // A bare number: the UniqueFd in child_ends keeps it open until after the spawn.
        source = child_ends.back().get();
        break;
      }
      case Stdio::Stdout:
        // Duplicated after standard output is in place, so it follows any redirection.
        source = 1;
        break;
      case Stdio::Fd:
        if (streams[target]->fd < 0) throw ProcessError(EBADF, Describe(wanted) + ": no descriptor given");
        child_ends.push_back(HighCopy(streams[target]->fd));
        source = child_ends.back().get();
        break;
    }
    // If this process runs with one of 0 to 2 closed, a new descriptor can land there, and an
    // earlier dup2 would overwrite it. Stdio::Stdout is exempt because it wants number 1 exactly
    // as redirected.
    if (source >= 0 && source < 3 && mode != Stdio::Stdout) {
      child_ends.push_back(HighCopy(source));
      source = child_ends.back().get();
    }
    // Actions run in the child in the order added: streams 0, 1, 2, then the closing, then the
    // directory change. An inherited stream has source -1 and needs no action.
    if (source >= 0) posix_spawn_file_actions_adddup2(actions.get(), source, target);
  }
  // Nothing else of ours reaches the child, close-on-exec or not.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), cwd.c_str());

  SpawnAttr attr;
  // The child starts with no signals blocked and default handling, whatever this thread has
  // blocked or the process ignores.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &all);
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(attr.get(), 0);
  }
  posix_spawnattr_setflags(attr.get(), flags);

  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  char** envp = environ;
  // Replaces the whole environment rather than adding to it; an empty list starts the child with
  // no variables.
  if (options.environment) {
    for (auto& e : *options.environment) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    envp = cenv.data();
  }

  pid_t pid = -1;
  int err = ::posix_spawn(&pid, program->c_str(), actions.get(), attr.get(), cargv.data(), envp);
  if (err != 0) {
    std::string why = std::strerror(err);
    // ENOENT may come from the directory change as well as from the program; if the program is
    // still executable, the directory is blamed.
    if (!cwd.empty() && err == ENOENT && ::access(program->c_str(), X_OK) == 0)
      why = "cannot enter working directory \"" + cwd.string() + "\"";
    throw ProcessError(err, Describe(wanted) + ": " + why);
  }
  state->pid = pid;
  // The child has not been reaped yet, so the pid cannot have passed to another process. On
  // failure pidfd stays empty and WaitFor polls the status instead.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) state->pidfd.reset(static_cast<int>(fd));  // pidfds are close-on-exec

  Process proc;
  proc.state_ = std::move(state);
  return proc;
}

pid_t Process::pid() const { return state_ ? state_->pid : -1; }

std::uint32_t Process::ExitCode() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  state_->ReapLocked();
  return state_->exit_code;
}

bool Process::IsRunning() const { return state_ && !state_->Reap(); }

// A Process without a state counts as ended: Wait is true, IsRunning false and ExitCode 0.
bool Process::Wait(Millis timeout) const { return !state_ || state_->WaitFor(timeout); }

bool Process::Terminate(std::uint32_t exit_code) {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ReapLocked()) return false;
    // Still unreaped, so the pid is still ours: no risk of signalling a stranger.
    if (!state_->terminated) {
      // The first code stays: Terminate(1) followed by Terminate(2) before the child is reaped
      // reports 1.
      state_->terminated = true;
      state_->terminate_code = exit_code;
    }
    ::kill(state_->pid, SIGKILL);
  }
  // WaitFor locks the mutex itself, so it runs after the block above has released it. The result
  // is true even if this wait runs out.
  state_->WaitFor(10000);
  return true;
}

UniqueFd Process::TakeStdin() { return state_ ? std::move(state_->in) : UniqueFd(); }
UniqueFd Process::TakeStdout() { return state_ ? std::move(state_->out) : UniqueFd(); }
UniqueFd Process::TakeStderr() { return state_ ? std::move(state_->err) : UniqueFd(); }

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

void SetEnvironmentValue(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (auto& e : env) {
    // The length check keeps the index in range, and the '=' test demands the whole name: "PATH"
    // does not match "PATHEXT=x". Only the first match is replaced.
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
      e = std::move(entry);
      return;
    }
  }
  env.push_back(std::move(entry));
}

}  // namespace win
