#include "host/debugger/script_run.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/win/codepage.h"
#include "platform/win/message_queue.h"
#include "platform/win/pipe.h"
#include "platform/win/process.h"

namespace kx::debugger {
namespace {

// A child of the program that keeps the output pipe open does not hold up the end.
constexpr auto kOutputAfterExit = std::chrono::milliseconds(500);

class ScriptRun final : public ProjectRoad {
 public:
  ScriptRun(win::Process process, win::UniqueFd output, win::UniqueFd input)
      : process_(std::move(process)), input_(std::move(input)) {
    win::EnsureMessageQueue();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      stopRead_.reset(ends[0]);
      stopWrite_.reset(ends[1]);
    }
    reader_ = std::thread([this, fd = std::move(output)] { Read(fd.get()); });
  }
  ~ScriptRun() override {
    // The editor went away or ended the session: the program goes with it.
    EndRun();
    // A child the program left behind may hold the pipe: the reader is not waited on for it.
    if (stopWrite_) (void)!::write(stopWrite_.get(), "x", 1);
    reader_.join();
  }

  bool Launch(DWORD, std::string*) override { return true; }  // started already
  void Pump() override {
    win::Message m;
    while (win::PeekMessage(m)) win::DispatchMessage(m);  // the reader's wake-ups
    WriteInput();
  }
  std::string TakeRunText() override {
    std::lock_guard lock(mu_);
    // Text is handed on in whole characters; a character split between two reads
    // waits for its last bytes.
    std::size_t whole = win::CompleteUtf8Prefix(text_);
    if (done_) whole = text_.size();
    std::string taken = text_.substr(0, whole);
    text_.erase(0, whole);
    return taken;
  }
  std::optional<int> RunEnded() override {
    if (process_.IsRunning()) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (!exitSeen_) exitSeen_ = now;
    {
      std::lock_guard lock(mu_);
      if (!done_ && now - *exitSeen_ < kOutputAfterExit) return std::nullopt;
      done_ = true;
    }
    return static_cast<int>(process_.ExitCode());
  }
  std::string Input(const std::string& text, bool end) override {
    if (!input_) return "The program's standard input is not fed by the debugger: launch with \"redirectInput\": true.";
    if (endAsked_) return "The program's standard input was closed already.";
    inputQueued_ += text;
    endAsked_ = end;
    WriteInput();
    return {};
  }
  void EndRun() override {
    if (process_.IsRunning()) process_.Terminate(1);
  }

 private:
  // What the program has room for now: a program that does not read never holds up
  // the session; the rest waits for the next turn.
  void WriteInput() {
    constexpr std::size_t kPage = 4096;  // a pipe with room takes this much without waiting
    while (input_ && !inputQueued_.empty()) {
      pollfd p{input_.get(), POLLOUT, 0};
      if (::poll(&p, 1, 0) <= 0) return;
      const std::size_t n = std::min(kPage, inputQueued_.size());
      try {
        win::WriteAll(input_.get(), std::string_view(inputQueued_).substr(0, n));
      } catch (const std::system_error&) {
        input_.reset();  // the program reads no more
        inputQueued_.clear();
        return;
      }
      inputQueued_.erase(0, n);
    }
    if (endAsked_ && inputQueued_.empty()) input_.reset();
  }

  void Read(int fd) {
    char buf[65536];
    for (;;) {
      if (stopRead_) {
        pollfd fds[] = {{fd, POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
        if (fds[1].revents) break;
      }
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      {
        std::lock_guard lock(mu_);
        text_.append(buf, static_cast<std::size_t>(n));
      }
      Wake();
    }
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    Wake();
  }

  // Output waits for the owner's loop: a call posted to its queue wakes it at once
  // (one at a time; the call says it has run).
  void Wake() {
    if (!woken_->exchange(true)) win::PostCall(owner_, [woken = woken_] { *woken = false; });
  }

  win::Process process_;
  win::UniqueFd input_;
  std::string inputQueued_;
  bool endAsked_ = false;
  win::UniqueFd stopRead_, stopWrite_;
  std::mutex mu_;
  std::string text_;
  bool done_ = false;  // the output has ended (or is no longer waited for)
  std::optional<std::chrono::steady_clock::time_point> exitSeen_;
  const win::ThreadId owner_ = win::CurrentThreadId();
  const std::shared_ptr<std::atomic<bool>> woken_ = std::make_shared<std::atomic<bool>>(false);
  std::thread reader_;
};

class TerminalRun final : public ProjectRoad {
 public:
  explicit TerminalRun(std::unique_ptr<LauncherLink> launcher) : launcher_(std::move(launcher)) {}
  // The session is over: a program still running goes with it, as a captured one does.
  ~TerminalRun() override { EndRun(); }
  bool Launch(DWORD, std::string*) override { return true; }  // started already
  void Pump() override {}
  std::string TakeRunText() override { return {}; }  // the terminal shows it
  std::optional<int> RunEnded() override { return launcher_->RunExitCode(); }
  std::string Input(const std::string&, bool) override {
    return "The program reads its standard input from the terminal it runs in.";
  }
  void EndRun() override {
    if (launcher_->RunExitCode()) return;
    if (const pid_t pid = launcher_->RunPid(); pid > 0) ::kill(pid, SIGKILL);
  }

 private:
  std::unique_ptr<LauncherLink> launcher_;
};

}  // namespace

std::unique_ptr<ProjectRoad> TerminalScriptRun(std::unique_ptr<LauncherLink> launcher) {
  return std::make_unique<TerminalRun>(std::move(launcher));
}

std::unique_ptr<ProjectRoad> StartScriptRun(const LaunchSettings& settings, std::string* error) {
  win::ProcessOptions start;
  start.argv = {settings.python.string(), settings.program.string()};
  start.argv.insert(start.argv.end(), settings.args.begin(), settings.args.end());
  start.working_directory = settings.cwd;
  // Output reaches the editor as it is written, not when a pipe's buffer fills.
  std::vector<std::string> env = win::CurrentEnvironment();
  bool unbuffered = false;
  for (const std::string& e : env) unbuffered = unbuffered || e.rfind("PYTHONUNBUFFERED=", 0) == 0;
  if (!unbuffered) env.push_back("PYTHONUNBUFFERED=1");
  start.environment = std::move(env);
  start.show_console = false;
  start.new_process_group = true;
  // This process's own standard streams carry the protocol: never the program's.
  start.std_in = settings.redirectInput ? win::Stdio::Pipe : win::Stdio::Null;
  start.std_out = win::Stdio::Pipe;
  start.std_err = win::Stdio::Stdout;
  win::Process process;
  try {
    process = win::Process::Start(start);
  } catch (const win::ProcessError& e) {
    *error = std::string("Cannot start the program: ") + e.what();
    return nullptr;
  }
  win::UniqueFd output = process.TakeStdout();
  win::UniqueFd input = settings.redirectInput ? process.TakeStdin() : win::UniqueFd();
  return std::make_unique<ScriptRun>(std::move(process), std::move(output), std::move(input));
}

}  // namespace kx::debugger
