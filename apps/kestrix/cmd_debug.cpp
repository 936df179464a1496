// `kestrix debug SCRIPT [ARGS]`: a terminal debugger. It drives the same DAP
// adapter that editors use, from a command prompt that also reads scripts on
// standard input.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/kestrix/command.h"
#include "apps/kestrix/install_prefix.h"
#include "apps/kestrix/debug_options.h"
#include "host/debugger/dap_client.h"

namespace {

namespace fs = std::filesystem;
using kx::debugger::DapClient;
using kx::debugger::Json;

constexpr char kPrompt[] = "(kx) ";

// Set by the terminal's interrupt key (the program runs in a process group of its
// own and never sees it); a running program is paused.
std::atomic<bool> g_interrupted{false};
// Only stores to an atomic flag, which a signal handler may do; sending a request from here could
// interrupt one half way. WaitForStop picks the flag up on its next round.
void OnInterrupt(int) { g_interrupted = true; }
// The help texts are macros because adjacent string literals join at compile time: the same text
// goes into kHelp and into the usage text of the registration at the end.
#define KX_DEBUG_COMMANDS \
    "Commands:\n" \
    "  break FILE:LINE | b LINE   set a breakpoint (LINE alone: in the current file)\n" \
    "  break FILE:LINE if EXPR    stop there only when EXPR is true\n" \
    "  catch uncaught|raised|off  stop on exceptions nothing catches (the default),\n" \
    "                             on every exception the program raises, or never\n" \
    "  clear FILE:LINE            remove a breakpoint\n" \
    "  continue | c               run to the next breakpoint or the end\n" \
    "  step | s                   step into the next line\n" \
    "  next | n                   step over calls to the next line\n" \
    "  finish                     run until the current function returns\n" \
    "  where | bt                 show the call stack\n" \
    "  locals                     show the local variables of the current frame\n" \
    "  print EXPR | p EXPR        evaluate an expression in the current frame (or run\n" \
    "                             a statement there: p import os)\n" \
    "  set NAME=EXPR              assign a value to a variable of the current frame\n" \
    "  input TEXT                 give TEXT and a line feed to the program's standard input\n" \
    "  eof                        end the program's standard input (it reads end-of-file)\n" \
    "  quit | q                   end the program and the debugger\n" \
    "  help                       this list\n"
#define KX_DEBUG_INPUT \
    "Standard input: from a terminal, what is typed while the program runs goes to the\n" \
    "program, and what is typed at the (kx) prompt, while it is stopped, is a command;\n" \
    "the interrupt key (Ctrl-C) pauses the running program.\n" \
    "From a pipe or a file, every line is a command: the program gets only what the\n" \
    "input and eof commands give it. While it runs, the input and eof lines that come\n" \
    "next are given at once; any other command waits for the next stop. With\n" \
    "--no-stop-on-entry, the break, clear and catch lines at the start are set before\n" \
    "the program starts. Once no command is left, its input ends (until then, a read\n" \
    "with nothing given waits).\n"
constexpr char kHelp[] = KX_DEBUG_COMMANDS "\n" KX_DEBUG_INPUT;

// Blank input works through npos: the first erase then removes everything, and the second starts
// at npos + 1, which wraps to 0, on a string that is already empty.
std::string Trim(std::string s) {
  const char* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  s.erase(s.find_last_not_of(blanks) + 1);
  return s;
}

// The debugger's standard input, read here rather than through std::cin, so that
// bytes can go to the program while it runs and lines to the prompt while it is
// stopped, with nothing held back in a stream buffer in between.
class InputReader {
 public:
  explicit InputReader(int fd) : fd_(fd) {}

  // The next line without its line feed; nullopt at the end of input.
  std::optional<std::string> ReadLine() {
    // Bytes read past the first line feed stay in buffer_ for the next call. With "b 3\nc\n"
    // arriving in one read, this call returns "b 3" and the next returns "c" without reading.
    for (;;) {
      const std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      // The interrupt key makes read fail with EINTR, since its handler is installed without
      // SA_RESTART. The read is tried again, so the key does not end the input.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // At the end of input, or on a read error, a last line without a line feed is still handed
        // out; the call after that finds the buffer empty and returns nullopt.
        if (buffer_.empty()) return std::nullopt;
        std::string line;
        line.swap(buffer_);
        return line;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // What is there to read now (held bytes first); nullopt when the input says
  // end-of-file (a terminal's Ctrl-D), empty when nothing came within `wait` ms.
  std::optional<std::string> TakeAvailable(int wait) {
    // Bytes typed ahead of a resume may already be held from an earlier ReadLine. They go out
    // first and without polling, so the program gets what was typed in order.
    if (!buffer_.empty()) {
      std::string held;
      held.swap(buffer_);
      return held;
    }
    pollfd p{fd_, POLLIN, 0};
    // A timeout and an interrupted poll both come back as an empty string, which callers take as
    // "nothing yet". Only a read of zero bytes gives nullopt, so the two results must not be
    // merged.
    if (poll(&p, 1, wait) <= 0) return std::string();
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0) return std::string();
    if (n == 0) return std::nullopt;
    return std::string(chunk, static_cast<std::size_t>(n));
  }

  // The next whole line, when one can be had without waiting; it stays to be read.
  std::optional<std::string> PeekLine() {
    // Reads only while no whole line is held and poll reports data, so a running program is never
    // held up by a slow pipe. Part of a line stays in buffer_ until the rest comes.
    while (buffer_.find('\n') == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The end: a last line without a line feed is whole now.
        if (buffer_.empty()) return std::nullopt;
        // The added line feed makes the ReadLine that follows return this same line at once, from
        // the buffer.
        buffer_ += '\n';
        break;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return buffer_.substr(0, buffer_.find('\n'));
  }

  // True when every byte of a pipe or file has been read and no more can come,
  // known without reading (what is left is commands for later).
  bool UsedUp() const {
    if (!buffer_.empty()) return false;
    struct stat st{};
    if (fstat(fd_, &st) != 0) return false;
    // A regular file is used up when the read offset has reached its size; poll would not tell, as
    // it reports such a file readable even at its end.
    if (S_ISREG(st.st_mode)) return lseek(fd_, 0, SEEK_CUR) >= st.st_size;
    // Terminals and other devices answer false: more can still be typed there, so the program's
    // input must not be closed on their account.
    if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return false;
    pollfd p{fd_, POLLIN, 0};
    // The writer has closed its end and no bytes are left in the pipe. A hang-up with data still
    // waiting does not count, because that data may hold more commands.
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
  }

 private:
  int fd_;
  std::string buffer_;
};

// Runs one debug session as a client of the adapter. StartWith does the handshake and waits for
// the first stop; CommandLoop then reads a line, Run picks its method, and a resuming command
// blocks in WaitForStop until the program stops or ends. All requests go through client_, and
// ended_ tells the methods whether there is still a program to ask.
class TerminalDebugger {
 public:
  TerminalDebugger(const kx::debugger::AdapterOptions& options, bool interactive)
      : echo_(!interactive),
        interactive_(interactive),
        client_(options, [this](const std::string& category, const std::string& text) {
          // The client hands over output through this callback, possibly while a command is
          // printing; Print's lock keeps the texts whole.
          Print(category, text);
        }) {}

  int Start(const fs::path& script, const std::vector<std::string>& args, const std::string& python,
            bool stopOnEntry);
  // The launch arguments as given (a script or a project).
  int StartWith(const Json& launch);
  // Reads and runs commands until quit or the end of input.
  void CommandLoop();

 private:
  void Print(const std::string& category, const std::string& text) {
    std::lock_guard lock(printMutex_);
    // The category "stdout" goes to standard output and every other category to standard error, so
    // redirecting one stream separates them. The flush keeps the prompt and the program's output
    // in order.
    std::ostream& out = category == "stdout" ? std::cout : std::cerr;
    out << text;
    out.flush();
  }
  void Say(const std::string& text) { Print("stdout", text + "\n"); }
  void Complain(const std::string& text) { Print("stderr", text + "\n"); }

  bool Run(const std::string& line);  // false: leave the loop
  // Runs the piped commands that come next while their first word is one of `words`
  // (blank and comment lines between them too), echoed as at the prompt.
  void RunLeading(const std::set<std::string>& words);
  // Reports a failed response to the user and returns false, so callers can simply leave. A
  // response without a "success" field counts as failed.
  bool Succeeded(const Json& response) {
    if (response.value("success", false)) return true;
    Complain("Error: " + response.value("message", std::string("request failed")));
    return false;
  }
  bool NeedProgram() {
    if (ended_) Complain("The program is not running.");
    return !ended_;
  }
  void Resume(const std::string& command);
  void WaitForStop();
  void ShowStop(const std::string& reason);
  std::optional<Json> TopFrame();
  long long LocalsReference();
  void Break(const std::string& where, bool set);
  void Catch(const std::string& what);
  void Where();
  void Locals();
  void PrintExpression(const std::string& expression);
  void Set(const std::string& assignment);
  void Quit();
  void GiveInput(const std::string& text, bool end);
  void PassTerminalInput();

  std::string Display(const std::string& path) const;
  std::string SourceLine(const std::string& path, int line);
  bool ParseLocation(const std::string& text, std::string* path, int* line);

  // Piped commands do not show on the screen by themselves, so they are printed after the prompt;
  // a terminal already echoes what is typed.
  bool echo_;
  bool interactive_;  // commands come from a terminal, which the program shares while it runs
  // Keeps WaitForStop from closing the program's input a second time, whether an eof command or
  // the end of the script closed it first.
  bool inputEnded_ = false;  // the program's standard input was closed
  InputReader input_{STDIN_FILENO};
  // Declared before client_ so that it exists before the client's callback can call Print and is
  // destroyed only after the client is gone. Keep this order.
  std::mutex printMutex_;
  DapClient client_;
  // The thread that stopped last; run control and stack requests name it. It starts at 1 for
  // requests made before a stop has reported a thread.
  long long threadId_ = 1;
  bool ended_ = false;
  // Where the user typed the command: a project's load makes its own folder the
  // process's current directory, but the paths the user types are the user's.
  const fs::path userDirectory_ = fs::current_path();
  // The file of the last stop, which a location given as a bare line number refers to. Empty until
  // the first stop, so "b 12" is refused before then.
  std::string currentFile_;
  // Per file, the full set of breakpoints as last accepted. A request replaces the whole set of a
  // file, so Break needs all of them to change one.
  std::map<std::string, std::map<int, std::string>> breakpoints_;  // line -> condition
  std::map<std::string, std::map<int, int>> movedTo_;  // asked-for line -> line it went to
  // Files already read for display, by path. They are not read again, so an edit during the
  // session does not show.
  std::map<std::string, std::vector<std::string>> sources_;
};

int TerminalDebugger::Start(const fs::path& script, const std::vector<std::string>& args,
                            const std::string& python, bool stopOnEntry) {
  // The program's input is redirected because this debugger reads the real standard input itself,
  // and passes on the program's share through input requests.
  Json launch{{"program", script.string()}, {"args", args}, {"cwd", fs::current_path().string()},
              {"stopOnEntry", stopOnEntry}, {"redirectInput", true}};
  if (!python.empty()) launch["python"] = python;
  return StartWith(launch);
}

// The order matters: the session must report "initialized" before breakpoints and exception
// filters are sent, and configurationDone lets the program go, so whatever must be in force from
// its first line comes before that. A nonzero result means the session never started and
// CommandLoop must not be entered.
int TerminalDebugger::StartWith(const Json& launch) {
  if (!Succeeded(client_.Request("initialize", Json{{"adapterID", "kestrix"}, {"clientID", "kestrix-debug"},
                                                    {"linesStartAt1", true}, {"pathFormat", "path"}})))
    return kestrix::kExitFailure;
  if (!Succeeded(client_.Request("launch", launch))) return kestrix::kExitFailure;
  if (!client_.WaitEvent({"initialized"})) {
    Complain("The debug session ended before it started.");
    return kestrix::kExitFailure;
  }
  // Stops at exceptions that nothing catches unless told otherwise (catch).
  client_.Request("setExceptionBreakpoints", Json{{"filters", Json::array({"uncaught"})}});
  // A program that does not stop at entry would run past breakpoints a script sets first.
  if (!interactive_ && !launch.value("stopOnEntry", true)) RunLeading({"break", "b", "clear", "catch"});
  if (!Succeeded(client_.Request("configurationDone"))) return kestrix::kExitFailure;
  // The first stop is at entry or at the first breakpoint. If the program ends first, this sets
  // ended_, and CommandLoop returns without showing a prompt.
  WaitForStop();
  return kestrix::kExitOk;
}

void TerminalDebugger::CommandLoop() {
  // Once the program has ended there is nothing left to debug: no prompt after it.
  while (!ended_) {
    Print("stdout", kPrompt);
    std::optional<std::string> line = input_.ReadLine();
    if (!line) {
      Print("stdout", "\n");
      // The end of the commands ends the program too; otherwise it would be left stopped with
      // nobody to resume it.
      Quit();
      return;
    }
    if (echo_) Print("stdout", *line + "\n");
    if (!Run(Trim(*line))) return;
  }
}

void TerminalDebugger::RunLeading(const std::set<std::string>& words) {
  // Looks at a line first and takes it only when it fits; the first other command stays in the
  // reader for the prompt. With the words input and eof and the lines "input a", "# note", "next",
  // the first two are consumed and "next" is left.
  while (std::optional<std::string> next = input_.PeekLine()) {
    const std::string line = Trim(*next);
    const std::string word = line.substr(0, line.find_first_of(" \t"));
    if (!line.empty() && line[0] != '#' && !words.count(word)) return;
    input_.ReadLine();
    Print("stdout", kPrompt + *next + "\n");
    // The result is ignored because no caller lists a quitting word. Words that resume the program
    // do not belong in these sets either: called from WaitForStop, they would start a second wait
    // inside the first.
    Run(line);
  }
}

// Expects a trimmed line: the command word must start at position 0 for its length to mark where
// the arguments begin.
bool TerminalDebugger::Run(const std::string& line) {
  if (line.empty() || line[0] == '#') return true;
  std::istringstream words(line);
  std::string command;
  words >> command;
  std::string rest = Trim(line.substr(command.size()));
  if (command == "help" || command == "h" || command == "?") {
    Print("stdout", kHelp);
  } else if (command == "quit" || command == "q" || command == "exit") {
    Quit();
    return false;
  } else if (command == "break" || command == "b") {
    Break(rest, true);
  } else if (command == "catch") {
    Catch(rest);
  } else if (command == "clear") {
    Break(rest, false);
  } else if (command == "continue" || command == "c" || command == "cont") {
    Resume("continue");
  } else if (command == "step" || command == "s") {
    Resume("stepIn");
  } else if (command == "next" || command == "n") {
    Resume("next");
  } else if (command == "finish" || command == "fin") {
    Resume("stepOut");
  } else if (command == "where" || command == "bt" || command == "backtrace") {
    Where();
  } else if (command == "locals") {
    Locals();
  } else if (command == "print" || command == "p") {
    PrintExpression(rest);
  } else if (command == "set") {
    Set(rest);
  } else if (command == "input") {
    // Only the one separator after the word is dropped, so further leading blanks reach the
    // program: "input  a" with two blanks sends " a" and a line feed. A bare "input" sends an
    // empty line.
    GiveInput(line.size() > command.size() ? line.substr(command.size() + 1) + "\n" : "\n", false);
  } else if (command == "eof") {
    GiveInput("", true);
  } else {
    Complain("Unknown command '" + command + "'. Type 'help' for the list.");
  }
  return true;
}

// ---- run control ----------------------------------------------------------------------

void TerminalDebugger::Resume(const std::string& command) {
  // Waiting begins only after the adapter accepts the request. After a refusal the program is
  // still stopped, and a wait would find no stop coming.
  if (!NeedProgram()) return;
  if (!Succeeded(client_.Request(command, Json{{"threadId", threadId_}}))) return;
  WaitForStop();
}

void TerminalDebugger::GiveInput(const std::string& text, bool end) {
  if (!NeedProgram()) return;
  if (end) inputEnded_ = true;
  Json args{{"text", text}};
  if (end) args["end"] = true;
  // The call is made for its error message; there is nothing left to skip on failure.
  Succeeded(client_.Request(kx::debugger::kInputRequest, std::move(args)));
}

// While the program runs, the terminal is the program's: what is typed goes to it.
void TerminalDebugger::PassTerminalInput() {
  std::optional<std::string> typed = input_.TakeAvailable(0);
  // The three results of TakeAvailable are kept apart here: an empty string sends nothing, text is
  // passed on as typed, and nullopt sends an end with empty text.
  if (typed && typed->empty()) return;
  Json args{{"text", typed ? *typed : std::string()}};
  if (!typed) args["end"] = true;  // Ctrl-D: the program reads end-of-file
  client_.Request(kx::debugger::kInputRequest, std::move(args));
}

// Blocks until the program stops or the session ends, serving input in between. Each round waits
// up to 20 ms for an event; without one, it handles the interrupt key and passes on input, then
// tries again. Every return leaves either a stopped program to inspect or ended_ set.
void TerminalDebugger::WaitForStop() {
  for (;;) {
    std::optional<Json> e = client_.WaitEvent({"stopped", "exited", "terminated"}, 20);
    if (!e && !client_.closed()) {
      // Reading and clearing in one step turns a key press into one pause request. The stop itself
      // arrives later as a "stopped" event, so the loop goes on.
      if (g_interrupted.exchange(false)) {
        // The terminal's interrupt key: stop the program where it is.
        Json r = client_.Request("pause", Json{{"threadId", threadId_}});
        if (!r.value("success", false))
          Complain("The program cannot be paused: " + r.value("message", std::string("refused")));
      }
      if (interactive_) {
        PassTerminalInput();
        continue;
      }
      // Input the script gives next is the running program's now: it may be waiting for it.
      RunLeading({"input", "eof"});
      if (!inputEnded_ && input_.UsedUp()) {
        // No command is left to give the program input: a read of it ends instead of waiting.
        inputEnded_ = true;
        client_.Request(kx::debugger::kInputRequest, Json{{"end", true}});
      }
      continue;
    }
    // No event and a closed client: no further event can come, so waiting on would never finish.
    if (!e) {
      ended_ = true;
      Say("The debug session has ended.");
      return;
    }
    const std::string name = e->value("event", std::string());
    const Json body = e->value("body", Json::object());
    if (name == "stopped") {
      // The stop may be in another thread than the last one; later steps and stack requests must
      // follow it. An event without a thread keeps the previous one.
      threadId_ = body.value("threadId", threadId_);
      const std::string why = body.value("reason", std::string());
      if (why == "exception")
        Say("Exception: " + body.value("text", std::string("(no message)")));
      else if (why == "breakpoint" && body.contains("text"))
        Say(body.value("text", std::string()));  // a condition that failed
      ShowStop(body.value("reason", std::string("step")));
      return;
    }
    if (name == "exited") {
      // The exit code comes before the end of the session, so the loop continues until
      // "terminated" arrives or the client closes.
      Say("The program exited with code " + std::to_string(body.value("exitCode", 0LL)) + ".");
    } else {
      ended_ = true;
      Say("The program has ended.");
      return;
    }
  }
}

// Asks for the innermost frame anew on each use, so no frame id is kept across a resume. Returns
// nullopt when the request fails, which has then been reported, or when the stack is empty, which
// has not.
std::optional<Json> TerminalDebugger::TopFrame() {
  Json r = client_.Request("stackTrace", Json{{"threadId", threadId_}, {"startFrame", 0}, {"levels", 1}});
  if (!Succeeded(r)) return std::nullopt;
  const Json frames = r["body"].value("stackFrames", Json::array());
  if (frames.empty()) return std::nullopt;
  return frames[0];
}

void TerminalDebugger::ShowStop(const std::string& reason) {
  std::optional<Json> top = TopFrame();
  if (!top) return;
  const std::string path = (*top)["source"].value("path", std::string());
  const int line = top->value("line", 0);
  currentFile_ = path;
  // Reasons not listed here, such as a step or an exception, get no heading: just the location and
  // the source line.
  std::string head = reason == "breakpoint" ? "Breakpoint hit at "
                     : reason == "entry"    ? "Stopped at entry, "
                     : reason == "pause"    ? "Paused at "
                                            : "";
  Say(head + Display(path) + ":" + std::to_string(line));
  const std::string text = SourceLine(path, line);
  char number[16];
  std::snprintf(number, sizeof number, "%5d    ", line);
  Say(number + text);
}

// ---- breakpoints ------------------------------------------------------------------------

bool TerminalDebugger::ParseLocation(const std::string& text, std::string* path, int* line) {
  std::string file = currentFile_;
  std::string number = text;
  // The last colon separates the line number, so a file name may itself contain colons. "a.py:12"
  // gives "a.py" and 12; "12" alone keeps the current file.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    file = text.substr(0, colon);
    number = text.substr(colon + 1);
  }
  if (file.empty() || number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *line = std::stoi(number);
  // Relative names start from the directory the user was in, and normalising makes "./a.py" and
  // "a.py" the same key in the breakpoint maps.
  fs::path p(file);
  if (p.is_relative()) p = userDirectory_ / p;
  *path = p.lexically_normal().string();
  return *line > 0;
}

// Sets or clears one breakpoint by editing the file's set, sending the whole set and then
// adjusting it to the answer. The local maps must end up matching what the adapter accepted, since
// the next request is built from them.
void TerminalDebugger::Break(const std::string& text, bool set) {
  // "FILE:LINE if EXPR": the condition is everything after the word "if".
  std::string where = text, condition;
  // For "app.py:10 if x > 3" the cut is at 9, the location is "app.py:10" and the condition starts
  // at 9 + 4, "x > 3". When clearing, the text is not split.
  const std::size_t cut = text.find(" if ");
  if (set && cut != std::string::npos) {
    where = Trim(text.substr(0, cut));
    condition = Trim(text.substr(cut + 4));
  }
  std::string path;
  int line = 0;
  if (!ParseLocation(where, &path, &line) || (cut != std::string::npos && set && condition.empty())) {
    Complain(set ? "Usage: break FILE:LINE [if EXPR]" : "Usage: clear FILE:LINE");
    return;
  }
  if (!NeedProgram()) return;
  std::map<int, std::string>& lines = breakpoints_[path];
  std::map<int, int>& moved = movedTo_[path];
  // A moved breakpoint is cleared by the line it went to or by the one asked for.
  if (!set && !lines.count(line) && moved.count(line)) line = moved[line];
  if (!set && !lines.count(line)) {
    Complain("No breakpoint at " + Display(path) + ":" + std::to_string(line) + ".");
    return;
  }
  // Kept to restore the set if the request fails; otherwise the next request would carry a change
  // the adapter refused.
  const std::map<int, std::string> before = lines;
  if (set) lines[line] = condition; else lines.erase(line);
  Json list = Json::array();
  for (const auto& [l, c] : lines) {
    Json b{{"line", l}};
    if (!c.empty()) b["condition"] = c;
    list.push_back(std::move(b));
  }
  Json r = client_.Request("setBreakpoints", Json{{"source", Json{{"path", path}}}, {"breakpoints", list}});
  if (!Succeeded(r)) {
    lines = before;
    return;
  }
  if (!set) {
    // Forgets each asked-for line that led to the deleted one, so a later clear by such a line
    // reports that no breakpoint is there.
    std::erase_if(moved, [line](const auto& entry) { return entry.second == line; });
    Say("Deleted breakpoint at " + Display(path) + ":" + std::to_string(line) + ".");
    return;
  }
  // The answers come in the order of the list, which is the order of the lines.
  const Json answers = r["body"].value("breakpoints", Json::array());
  std::size_t index = static_cast<std::size_t>(std::distance(lines.begin(), lines.find(line)));
  if (index >= answers.size()) return;
  const Json& b = answers[index];
  const int placed = b.value("line", line);
  const std::string message = b.value("message", std::string());
  if (b.value("verified", false)) {
    std::string said = "Breakpoint " + std::to_string(b.value("id", 0LL)) + " at " + Display(path) +
                       ":" + std::to_string(placed);
    if (!condition.empty()) said += " if " + condition;
    Say(said);
    if (!message.empty()) Say(message);
    if (placed != line) {
      // Kept under the line it went to, so that clear finds it there.
      lines.erase(line);
      // If a breakpoint was already stored at that line, the new condition replaces its condition,
      // as the map holds one entry per line.
      lines[placed] = condition;
      moved[line] = placed;
    }
  } else {
    // An unverified breakpoint is dropped from the set, so later requests for this file do not ask
    // for it again.
    lines.erase(line);
    Complain("Breakpoint at " + Display(path) + ":" + std::to_string(line) + " not set: " +
             (message.empty() ? std::string("not verified") : message));
  }
}

void TerminalDebugger::Catch(const std::string& what) {
  // The list sent replaces the earlier filters. Hence "raised" also names "uncaught", and "off"
  // sends the list empty.
  Json filters = Json::array();
  if (what == "uncaught") {
    filters.push_back("uncaught");
  } else if (what == "raised") {
    filters = Json::array({"uncaught", "raised"});
  } else if (what != "off" && what != "none") {
    Complain("Usage: catch uncaught|raised|off");
    return;
  }
  if (!NeedProgram()) return;
  if (!Succeeded(client_.Request("setExceptionBreakpoints", Json{{"filters", filters}}))) return;
  Say(what == "uncaught" ? "Stopping on exceptions that nothing catches."
      : what == "raised" ? "Stopping on every exception the program raises."
                         : "Not stopping on exceptions.");
}

// ---- looking at the program ------------------------------------------------------------

void TerminalDebugger::Where() {
  if (!NeedProgram()) return;
  Json r = client_.Request("stackTrace", Json{{"threadId", threadId_}});
  if (!Succeeded(r)) return;
  int i = 0;
  for (const Json& f : r["body"].value("stackFrames", Json::array())) {
    Say("#" + std::to_string(i++) + "  " + f.value("name", std::string()) + "  at " +
        Display(f["source"].value("path", std::string())) + ":" + std::to_string(f.value("line", 0)));
  }
}

// Gives the variables handle of the first scope the adapter lists for the top frame, used by both
// Locals and Set. The loop returns in its first round; 0 means there is nothing to look up.
long long TerminalDebugger::LocalsReference() {
  std::optional<Json> top = TopFrame();
  if (!top) return 0;
  Json r = client_.Request("scopes", Json{{"frameId", top->value("id", 0LL)}});
  if (!Succeeded(r)) return 0;
  for (const Json& s : r["body"].value("scopes", Json::array()))
    return s.value("variablesReference", 0LL);
  return 0;
}

void TerminalDebugger::Locals() {
  if (!NeedProgram()) return;
  const long long ref = LocalsReference();
  if (!ref) return;
  Json r = client_.Request("variables", Json{{"variablesReference", ref}});
  if (!Succeeded(r)) return;
  const Json vars = r["body"].value("variables", Json::array());
  if (vars.empty()) Say("No locals.");
  for (const Json& v : vars) Say(v.value("name", std::string()) + " = " + v.value("value", std::string()));
}

void TerminalDebugger::PrintExpression(const std::string& expression) {
  if (expression.empty()) {
    Complain("Usage: print EXPR");
    return;
  }
  if (!NeedProgram()) return;
  std::optional<Json> top = TopFrame();
  if (!top) return;
  // The frame id makes names resolve in the function where the program stopped.
  Json r = client_.Request("evaluate", Json{{"expression", expression}, {"frameId", top->value("id", 0LL)},
                                            {"context", "repl"}});
  if (!Succeeded(r)) return;
  // A statement answers nothing to show.
  const std::string result = r["body"].value("result", std::string());
  if (!result.empty()) Say(result);
}

void TerminalDebugger::Set(const std::string& assignment) {
  // The first equals sign divides, so the value may contain more of them: "x=a==b" assigns a==b to
  // x.
  const std::size_t eq = assignment.find('=');
  const std::string name = eq == std::string::npos ? "" : Trim(assignment.substr(0, eq));
  const std::string value = eq == std::string::npos ? "" : Trim(assignment.substr(eq + 1));
  if (name.empty() || value.empty()) {
    Complain("Usage: set NAME=EXPR");
    return;
  }
  if (!NeedProgram()) return;
  const long long ref = LocalsReference();
  if (!ref) return;
  Json r = client_.Request("setVariable", Json{{"variablesReference", ref}, {"name", name}, {"value", value}});
  if (!Succeeded(r)) return;
  Say(name + " = " + r["body"].value("value", std::string()));
}

// Asks the program to end and waits up to 10 seconds for the event, then disconnects whether or
// not it came. When the program has already ended, only the disconnect is sent.
void TerminalDebugger::Quit() {
  if (!ended_) {
    client_.Request("terminate");
    client_.WaitEvent({"terminated"}, 10000);
    ended_ = true;
    Say("The program has ended.");
  }
  client_.Request("disconnect", Json{{"terminateDebuggee", true}});
}

// ---- text ---------------------------------------------------------------------------

std::string TerminalDebugger::Display(const std::string& path) const {
  std::error_code ec;
  fs::path relative = fs::path(path).lexically_relative(fs::current_path(ec));
  // A path below the current directory is shortened: /w/src/a.py seen from /w shows as src/a.py.
  // One that would need ".." to reach, or has no relative form, is shown in full.
  if (!relative.empty() && *relative.begin() != "..") return relative.string();
  return path;
}

std::string TerminalDebugger::SourceLine(const std::string& path, int line) {
  auto it = sources_.find(path);
  if (it == sources_.end()) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
      // Files with CR LF line ends would otherwise print a carriage return after the text.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
    // A file that cannot be opened is stored with no lines, so each lookup in it falls to the
    // range check below and gives an empty text.
    it = sources_.emplace(path, std::move(lines)).first;
  }
  if (line < 1 || line > static_cast<int>(it->second.size())) return "";
  return it->second[static_cast<std::size_t>(line - 1)];
}

int Run(const kestrix::Args& args) {
  std::string python, project, config;
  bool stopOnEntry = true;
  std::size_t i = 0;
  // Options are read up to the first word that is not one, and i is left there for the script. An
  // option that needs a value but comes last matches no value branch and is reported as unknown.
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--python" && i + 1 < args.size()) {
      python = args[++i];
    } else if (a.rfind("--python=", 0) == 0) {
      // Nine is the length of "--python=", and of "--config=" below.
      python = a.substr(9);
    } else if (a == "--project" && i + 1 < args.size()) {
      project = args[++i];
    } else if (a == "--config" && i + 1 < args.size()) {
      config = args[++i];
    } else if (a.rfind("--config=", 0) == 0) {
      config = a.substr(9);
    } else if (a == "--stop-on-entry") {
      stopOnEntry = true;
    } else if (a == "--no-stop-on-entry") {
      stopOnEntry = false;
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.rfind("--", 0) == 0) {
      std::cerr << "kestrix debug: unknown option " << a << "\n";
      return kestrix::kExitUsage;
    } else {
      break;
    }
  }
  // A project file names the project to debug, as --project does.
  if (project.empty() && i < args.size() && fs::path(args[i]).extension() == ".pythonproj") project = args[i++];
  Json projectLaunch;
  fs::path script;
  std::vector<std::string> scriptArgs;
  if (!project.empty()) {
    if (i < args.size() || !python.empty()) {
      std::cerr << "kestrix debug: a project's configuration gives the interpreter and the arguments.\n";
      return kestrix::kExitUsage;
    }
    // Made absolute now, while the current directory is still the one the user typed the path in.
    projectLaunch = Json{{"project", fs::absolute(project).string()}, {"stopOnEntry", stopOnEntry}};
    if (!config.empty()) projectLaunch["configuration"] = config;
  } else {
    if (!config.empty()) {
      std::cerr << "kestrix debug: --config belongs to a project.\n";
      return kestrix::kExitUsage;
    }
    if (i >= args.size()) {
      std::cerr << "Usage: kestrix debug [--python PATH] [--no-stop-on-entry] SCRIPT [ARGS...]\n"
                   "       kestrix debug [--no-stop-on-entry] PROJECT.pythonproj [--config NAME]\n";
      return kestrix::kExitUsage;
    }
    script = fs::absolute(args[i]);
    // Everything after the script is the program's, including words that look like options of this
    // command.
    scriptArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  }

  // A write to a pipe whose reader has gone then fails with an error instead of killing the
  // debugger.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction interrupt{};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
  const kx::debugger::AdapterOptions options = kestrix::DebugAdapterOptions();
  // The interrupt key is this thread's to see: the adapter's threads start with it blocked.
  sigset_t interruptKey;
  sigemptyset(&interruptKey);
  sigaddset(&interruptKey, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interruptKey, nullptr);
  TerminalDebugger debugger(options, isatty(STDIN_FILENO));
  // A new thread inherits the signal mask of the thread that creates it, so the debugger must be
  // constructed between the block and this unblock. An interrupt that arrives meanwhile stays
  // pending and is delivered here.
  pthread_sigmask(SIG_UNBLOCK, &interruptKey, nullptr);
  int rc = project.empty() ? debugger.Start(script, scriptArgs, python, stopOnEntry) : debugger.StartWith(projectLaunch);
  if (rc != kestrix::kExitOk) return rc;
  debugger.CommandLoop();
  return kestrix::kExitOk;
}

const kestrix::CommandRegistration registration{{
    "debug", "Debug a Python script from the terminal.",
    "Usage: kestrix debug [--python PATH] [--no-stop-on-entry] SCRIPT [ARGS...]\n"
    "       kestrix debug [--no-stop-on-entry] PROJECT.pythonproj [--config NAME]\n"
    "       kestrix debug --project PROJECT.pythonproj [--config NAME]\n\n"
    "A project is debugged as the IDE's Start does (F5): the configuration NAME (default:\n"
    "the first) gives the script, interpreter, arguments and settings, and its output\n"
    "comes through the Run window.\n\n"
    "Starts SCRIPT under the Kestrix debugger, stopped at its first line, and reads\n"
    "commands at the \"(kx) \" prompt (or from standard input when it is not a\n"
    "terminal; the program is ended at the end of the input). The debugger ends\n"
    "when the program does.\n\n"
    "  --python PATH        the interpreter (default: python3 found on PATH)\n"
    "  --stop-on-entry      stop at the first line (the default)\n"
    "  --no-stop-on-entry   run at once, to the first breakpoint or the end\n\n"
    KX_DEBUG_COMMANDS "\n" KX_DEBUG_INPUT,
    &Run}};

}  // namespace
