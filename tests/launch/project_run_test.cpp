// Running and debugging a project with the kestrix front ends, on a real python3:
// `kestrix run` (captured and console runs, the failure reports) and
// `kestrix debug PROJECT` (the debug host started through the environment's
// debugger, the output through the monitor on 8008 and 8001).
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

#include "platform/win/socket.h"
#include "platform/win/tempdir.h"
#include "tests/support/test_env.h"

// Drives the kestrix executable as a child process and checks its exit code and what it prints. A
// test builds a project with MakeProject, which itself runs kestrix's project subcommands, then
// calls Kestrix, which starts the child through Spawn and collects it through Finish. The
// ten-second console test calls Spawn and Finish itself, so that it can look around while the
// child is alive. The runs share state through files on disk and the environment, so the fixture
// registers the components before the first test of a suite.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A code of -1 means that the child did not start or could not be waited for; both texts are then
// empty.
struct Result {
  int code = -1;
  std::string out, err;
};

std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // The name before the first `=` decides. A changed variable is dropped here and added once
    // below, so with PATH set to /nonexistent the inherited PATH does not survive beside it.
    if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [k, v] : changes) env.push_back(k + "=" + v);
  return env;
}

// Starts kestrix with the arguments, its input from `input`, its output into files.
pid_t Spawn(const std::vector<std::string>& args, const std::string& input, const fs::path& dir,
            const std::map<std::string, std::string>& env = {}) {
  // Input from a file ends by itself: after the last byte of `input` the child reads end of file
  // instead of waiting for someone to type.
  kxtest::WriteFile(dir / "in", input);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (dir / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string exe = (kxtest::BinDir() / "kestrix").string();
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, and those of envp into `envList`, so neither
  // vector may change before posix_spawn has returned.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envList = Environment(env);
  std::vector<char*> envp;
  for (auto& e : envList) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // On failure posix_spawn returns an error number and leaves the pid unspecified, so -1 is set
  // for Finish to recognise. It takes the full path and does not search PATH, which is why kestrix
  // still starts when a test sets PATH to /nonexistent.
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits first and reads the files afterwards, when the child can write no more of its own output.
// `dir` must be the folder given to Spawn, and a pid can be finished once, because waitpid reaps
// it.
Result Finish(pid_t pid, const fs::path& dir) {
  Result r;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  // A child ended by a signal gets 128 plus the signal's number, as in a shell: signal 9 gives
  // 137, which the small exit codes expected here cannot be mistaken for.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = kxtest::ReadFile(dir / "out");
  r.err = kxtest::ReadFile(dir / "err");
  return r;
}

Result Kestrix(const std::vector<std::string>& args, const std::string& input = {},
               const std::map<std::string, std::string>& env = {}) {
  // A folder for each call keeps the in, out and err files of one run from being overwritten by
  // the next.
  const fs::path dir = kxtest::MakeTempDir("run");
  return Finish(Spawn(args, input, dir, env), dir);
}

// Port 0 lets the system choose. The temporary listener is destroyed at the end of the expression,
// so the caller gets a number and no open socket.
std::uint16_t FreePort() { return win::TcpListener::Listen(0, win::kLoopback, 1).port(); }

// A project in a fresh folder with the files given; `settings` go through `kestrix project set`.
fs::path MakeProject(const std::map<std::string, std::string>& files, const std::vector<std::string>& settings,
                     const std::map<std::string, std::string>& env = {}, const std::string& name = "demo") {
  const fs::path dir = kxtest::MakeTempDir("demo");
  const fs::path project = dir / (name + ".pythonproj");
  // EXPECT and not ASSERT, because the bare return in ASSERT does not compile in a function that
  // returns a value. A failed step is reported and the path still comes back.
  EXPECT_EQ(Kestrix({"project", "new", project.string()}, {}, env).code, 0);
  std::vector<std::string> add = {"project", "add", project.string()};
  // A map iterates in key order, so files are added sorted by name, however the test lists them:
  // a.txt, b.PY, c.pyw, d.py.
  for (const auto& [name, text] : files) {
    kxtest::WriteFile(dir / name, text);
    add.push_back((dir / name).string());
  }
  if (!files.empty()) {
    EXPECT_EQ(Kestrix(add, {}, env).code, 0);
  }
  // A listener port of its own, so that runs side by side do not meet.
  std::vector<std::string> set = {"project", "set", project.string(), "RemotePort=" + std::to_string(FreePort())};
  set.insert(set.end(), settings.begin(), settings.end());
  EXPECT_EQ(Kestrix(set, {}, env).code, 0);
  return project;
}

class ProjectRunTest : public ::testing::Test {
 protected:
  // Runs once for each suite; ProjectDebugTest inherits it and so registers again for its own
  // tests.
  static void SetUpTestSuite() { ASSERT_EQ(Kestrix({"register"}).code, 0); }
};

// The flushes fix the order in which the lines leave the program; buffered output could let `two`
// overtake `one`. The exit code 3 differs from the 0 and 1 that the other captured runs end with.
constexpr char kEcho[] =
    "import sys\n"
    "print('one', flush=True)\n"
    "print('two', file=sys.stderr, flush=True)\n"
    "print('three', flush=True)\n"
    "print('got', sys.stdin.readline().strip(), flush=True)\n"
    "sys.exit(3)\n";

TEST_F(ProjectRunTest, ACapturedRunShowsOutputAndErrorsInOrderTakesInputAndEndsWithTheProgramsCode) {
  const fs::path project = MakeProject({{"main.py", kEcho}}, {"CommandLine=main.py"});
  Result r = Kestrix({"run", project.string()}, "typed\n");
  EXPECT_EQ(r.code, 3) << r.err;
  // `two` was written to the program's standard error, yet it is expected between the others in
  // kestrix's standard output: a captured run shows both streams as one.
  EXPECT_THAT(r.out, HasSubstr("one\ntwo\nthree\n"));
  EXPECT_THAT(r.out, HasSubstr("got typed\n"));
}

TEST_F(ProjectRunTest, WithoutAStartupScriptTheFirstPythonFileOfTheProjectRuns) {
  // Hierarchy order decides, and only the exact extensions count.
  const fs::path project = MakeProject(
      {{"a.txt", "text\n"}, {"b.PY", "print('upper')\n"}, {"c.pyw", "print('the pyw')\n"}, {"d.py", "print('d')\n"}}, {});
  Result r = Kestrix({"run", project.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // a.txt is no Python file and b.PY has its extension in upper case, so c.pyw is the first that
  // counts and d.py comes too late.
  EXPECT_THAT(r.out, HasSubstr("the pyw\n"));
  // The choice is not saved: the project was clean before the launch.
  EXPECT_EQ(Kestrix({"project", "get", project.string(), "CommandLine"}).out, "\n");
}

TEST_F(ProjectRunTest, FailuresShowTheLaunchsOwnTexts) {
  struct Case {
    std::map<std::string, std::string> files;
    std::vector<std::string> settings;
    std::vector<std::string> expected;  // in stderr
  };
  const Case cases[] = {
      {{{"notes.txt", "x\n"}}, {}, {"Error: Could not find a startup script to launch.\nPlease select a script from Project Properties.\n"}},
      {{{"main.py", "print(1)\n"}}, {"CommandLine=gone.py"}, {"The startup script ", "gone.py cannot be found.\n"}},
      {{{"bad.py", "print('never run')\ndef f(:\n"}},
       {"CommandLine=bad.py"},
       {"Can't run due to syntax errors !\n----------------------------------------------\n"
        "Error: Syntax check failed. Launch script illegal.\n"}},
  };
  for (const Case& c : cases) {
    const fs::path project = MakeProject(c.files, c.settings);
    Result r = Kestrix({"run", project.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    for (const std::string& e : c.expected) EXPECT_THAT(r.err, HasSubstr(e));
    // bad.py has a valid print above its broken line; its text must stay away because the syntax
    // check comes before anything is executed.
    EXPECT_THAT(r.out, Not(HasSubstr("never run")));
    // These launches fail before a command line is reported, unlike an interpreter that cannot
    // start, where that line is expected.
    EXPECT_THAT(r.err, Not(HasSubstr("Command-line:")));
  }
}

TEST_F(ProjectRunTest, WithoutAnInterpreterTheLaunchSaysWhereToSetOne) {
  // An installation that has never seen a Python: nothing recorded, none on PATH.
  const std::map<std::string, std::string> env = {{"KESTRIX_HOME", kxtest::MakeTempDir("home").string()},
                                                  {"PATH", "/nonexistent"}};
  // The suite's registration went to the usual home, so this fresh KESTRIX_HOME needs its own, and
  // every later call must pass the same `env`.
  ASSERT_EQ(Kestrix({"register"}, {}, env).code, 0);
  const fs::path project = MakeProject({{"main.py", "print(1)\n"}}, {"CommandLine=main.py"}, env);
  Result r = Kestrix({"run", project.string()}, {}, env);
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Kestrix can't find the Python interpreter.\r\nPlease use Tools|Options|Projects|Kestrix "
                               "to specify its location in order to run or debug programs\n"));
  EXPECT_THAT(r.err, HasSubstr("Error: Python interpreter location not specified.\n"));
}

// The console scripts of projects of that name in the private temp directory.
TEST_F(ProjectRunTest, AnInterpreterThatCannotStartIsReportedWithTheSystemsReason) {
  const std::map<std::string, std::string> env = {{"KESTRIX_HOME", kxtest::MakeTempDir("home").string()}};
  ASSERT_EQ(Kestrix({"register"}, {}, env).code, 0);
  // The path is recorded although no such file exists; the failure shows when the project is run.
  ASSERT_EQ(Kestrix({"options", "--interpreter", "/nonexistent/python3"}, {}, env).code, 0);
  const fs::path project = MakeProject({{"main.py", "print(1)\n"}}, {"CommandLine=main.py"}, env);
  Result r = Kestrix({"run", project.string()}, {}, env);
  EXPECT_EQ(r.code, 1);
  // The two blanks after the interpreter, the blank before the line break and the empty text after
  // `Error:` are all part of the expected output.
  EXPECT_THAT(r.err, HasSubstr("Command-line:\r\n\"/nonexistent/python3\"  \"" + (project.parent_path() / "main.py").string() +
                               "\" \r\nThe program could not be started: No such file or directory\nError: \n"));
}

// Matches names that start with the project's name and a dash and end in .sh. The tests that look
// here give their projects names of their own, so that scripts of `demo` projects do not count.
std::vector<std::string> ConsoleScripts(const std::string& project) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(win::PrivateTempDir()))
    if (e.path().filename().string().rfind(project + "-", 0) == 0 && e.path().extension() == ".sh")
      names.push_back(e.path().string());
  return names;
}

TEST_F(ProjectRunTest, AConsoleRunPausesOnTheTerminalAndItsScriptGoes) {
  const fs::path project =
      MakeProject({{"main.py", "import sys\nprint('in the console', sys.argv[1:])\nsys.exit(4)\n"}},
                  {"CommandLine=main.py", "RunInShell=true", "ScriptArguments=100% \"a b\" $HOME"}, {},
                  "pausing");
  // The single line break answers the pause after the program has ended.
  Result r = Kestrix({"run", project.string()}, "\n");
  EXPECT_EQ(r.code, 4) << r.err;
  // The percent sign and `$HOME` arrive as typed and the quotes keep `a b` together, so nothing on
  // the way through the script may expand them.
  EXPECT_THAT(r.out, HasSubstr("in the console ['100%', 'a b', '$HOME']\n"));
  EXPECT_THAT(r.out, HasSubstr("Press Enter to continue . . . "));
  EXPECT_THAT(ConsoleScripts("pausing"), ::testing::IsEmpty());
}

TEST_F(ProjectRunTest, AConsoleRunsScriptIsGoneAfterTenSecondsWhileTheProgramStillRuns) {
  const fs::path project =
      MakeProject({{"main.py", "import time\nprint('started', flush=True)\ntime.sleep(14)\n"}},
                  {"CommandLine=main.py", "RunInShell=true"}, {}, "sleeping");
  const fs::path dir = kxtest::MakeTempDir("run");
  // Started without waiting, so that the script folder can be watched while the program sleeps for
  // 14 seconds.
  const pid_t pid = Spawn({"run", project.string()}, "\n", dir);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(ConsoleScripts("sleeping").size(), 1u);
  // Removed ten seconds after the start; a loaded machine may take a little longer.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(11);
  // The two seconds above and these eleven make about 13, still short of the program's 14, so the
  // check below can find it running.
  while (!ConsoleScripts("sleeping").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_THAT(ConsoleScripts("sleeping"), ::testing::IsEmpty());
  // Zero means that the child exists and has not ended. Had it ended, this call would have reaped
  // it and Finish would return -1.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);  // still running
  Result r = Finish(pid, dir);
  EXPECT_EQ(r.code, 0) << r.err;
}

// The debug runs listen on 8008 and 8001 (their own resource lock in ctest).
class ProjectDebugTest : public ProjectRunTest {};

constexpr char kDebugged[] =
    "import sys\n"
    "x = 41\n"
    "sys.stdout.write('out %d\\n' % (x + 1)); sys.stdout.flush()\n"
    "sys.stderr.write('err\\n'); sys.stderr.flush()\n";

TEST_F(ProjectDebugTest, KestrixDebugOfAProjectStopsAtEntryAndShowsTheRunWindow) {
  const fs::path project = MakeProject({{"main.py", kDebugged}}, {"CommandLine=main.py"});
  Result r = Kestrix({"debug", project.string()}, "next\nnext\nprint x\ncontinue\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Starting Python debug run ...\n"));
  EXPECT_THAT(r.out, HasSubstr("Stopped at entry, main.py:1"));
  EXPECT_THAT(r.out, HasSubstr("41\n"));
  EXPECT_THAT(r.out, HasSubstr("out 42\n"));  // one write each; the streams come on two connections
  EXPECT_THAT(r.out, HasSubstr("err\n"));
  EXPECT_LT(r.out.find("Starting Python debug run"), r.out.find("out 42"));
}

TEST_F(ProjectDebugTest, BreakpointPathsAreTheUsersEvenThoughTheProjectsFolderBecomesCurrent) {
  const fs::path project = MakeProject({{"main.py", kDebugged}}, {"CommandLine=main.py"});
  // Relative to where the user typed the command, not to the project's folder.
  const std::string where = fs::relative(project.parent_path() / "main.py", fs::current_path()).string();
  Result r = Kestrix({"debug", project.string()}, "break " + where + ":3\ncontinue\nprint x\ncontinue\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Breakpoint hit at main.py:3"));
  EXPECT_THAT(r.out, HasSubstr("41\n"));
}

TEST_F(ProjectDebugTest, OutputStillArrivesWhileSomethingElseHoldsTheRedirectionPorts) {
  // Keeps the listeners open until the test ends; without it each would close at the end of its
  // loop pass and the ports would be free again.
  std::vector<win::TcpListener> held;
  for (std::uint16_t port : {8008, 8001}) {
    try {
      held.push_back(win::TcpListener::Listen(port, win::kLoopback, 1));
    } catch (const win::SocketError&) {
      // Someone else has it already: just as good.
    }
  }
  const fs::path project = MakeProject({{"main.py", kDebugged}}, {"CommandLine=main.py"});
  // No debugger commands are given, so the program has to run through without a stop at entry.
  Result r = Kestrix({"debug", "--no-stop-on-entry", "--project", project.string()}, "");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("out 42\n"));  // one write each; the streams come on two connections
  EXPECT_THAT(r.out, HasSubstr("err\n"));
}

}  // namespace
