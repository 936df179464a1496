#pragma once
// Child processes started from a Windows-form command line. The line is split by
// the Windows rules (command_line.h) and the program started with posix_spawn; a
// bare program name is looked up on PATH. The child gets only its three standard
// streams: every other descriptor of this process is closed in it.
//
// Consoles: a "shown" console means the child shares this process's terminal; a
// hidden one means its streams go to /dev/null unless redirected.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/win/command_line.h"
#include "platform/win/fd.h"
#include "platform/win/path_search.h"
#include "platform/win/timeout.h"

namespace win {

// The exit code a process reports while it is still running.
inline constexpr std::uint32_t kStillActive = 259;

enum class Stdio {
  Default,  // Inherit with a shown console, Null with a hidden one
  Inherit,  // this process's own stream
  Null,     // /dev/null
  Pipe,     // a new pipe; this process keeps the other end (Process::Take*)
  Stdout,   // standard error only: the same place as standard output
  Fd,       // a descriptor the caller owns (StdStream::fd); it is not closed
};

struct StdStream {
  Stdio mode = Stdio::Default;
  int fd = -1;
  StdStream() = default;
  StdStream(Stdio m) : mode(m) {}  // NOLINT: lets options say `.std_out = Stdio::Pipe`
  static StdStream FromFd(int fd) {
    StdStream s(Stdio::Fd);
    s.fd = fd;
    return s;
  }
};

struct ProcessOptions {
  // The program and its arguments in Windows form. When empty, `argv` is used as is.
  std::string command_line;
  std::vector<std::string> argv;
  // The program to run, when it is not the first argument; a path, not searched.
  std::string program;
  // Empty: this process's current directory.
  std::filesystem::path working_directory;
  // "NAME=value" entries; nullopt inherits this process's environment.
  std::optional<std::vector<std::string>> environment;
  bool show_console = true;
  // Puts the child in a process group of its own, out of reach of the terminal's
  // interrupt key, as a child with a console of its own would be.
  bool new_process_group = false;
  StdStream std_in, std_out, std_err;
};

// A start that failed; code() is the errno, what() names the program and the cause.
class ProcessError : public std::system_error {
 public:
  ProcessError(int err, const std::string& what) : std::system_error(err, std::generic_category(), what) {}
};

// A handle to a started child. Copies refer to the same child; the child is
// reaped when it ends, even when no handle is left to wait for it.
class Process {
 public:
  Process() = default;
  // Throws ProcessError.
  static Process Start(const ProcessOptions& options);

  explicit operator bool() const { return state_ != nullptr; }
  pid_t pid() const;

  // kStillActive (259) while running. A normal exit gives the child's status; one
  // ended by Terminate gives the code Terminate was given; one killed by another
  // signal gives 128 + the signal number, as shells report it.
  std::uint32_t ExitCode() const;
  // Unlike ExitCode() == 259, not fooled by a program that exits with 259.
  bool IsRunning() const;

  // True when the process has ended within `timeout`.
  bool Wait(Millis timeout = kInfinite) const;

  // Kills the child (SIGKILL) and waits for it to go; later ExitCode() calls give
  // `exit_code`. False when it had already ended.
  bool Terminate(std::uint32_t exit_code);

  // The ends this process keeps of pipes asked for with Stdio::Pipe (empty otherwise).
  // Each can be taken once.
  UniqueFd TakeStdin();
  UniqueFd TakeStdout();
  UniqueFd TakeStderr();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// This process's environment as "NAME=value" entries.
std::vector<std::string> CurrentEnvironment();
// Replaces or adds NAME in an environment list.
void SetEnvironmentValue(std::vector<std::string>& env, std::string_view name, std::string_view value);

}  // namespace win
