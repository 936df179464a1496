/*
 * Starts real programs through win::Process and compares what they print about themselves with
 * what the options asked for: arguments, directory, environment, streams and exit codes. Line
 * turns a command line into options, and Output starts them, drains the child's stdout and only
 * then waits for its end. Tests that need a stream of their own, or a child that is still running,
 * call Process::Start directly. Start failures arrive as exceptions, and the path search is
 * checked without starting anything.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win/pipe.h"
#include "tests/support/test_env.h"

namespace {

using win::Process;
using win::ProcessOptions;
using win::Stdio;

// Runs a Windows-form command line and returns what it wrote to stdout and stderr.
std::string Output(ProcessOptions options, std::uint32_t* exit_code = nullptr) {
  options.std_out = Stdio::Pipe;
  // A caller that chose its own stderr mode keeps it. Otherwise stderr joins the stdout pipe, so a
  // child's complaint shows up in the compared text.
  if (options.std_err.mode == Stdio::Default) options.std_err = Stdio::Stdout;
  Process p = Process::Start(options);
  win::UniqueFd out = p.TakeStdout();
  // Read to the end before waiting: a child that fills the pipe blocks in its write and would
  // never exit if nobody read.
  std::string text = win::ReadAll(out.get());
  EXPECT_TRUE(p.Wait());
  if (exit_code) *exit_code = p.ExitCode();
  return text;
}

ProcessOptions Line(std::string line) {
  ProcessOptions o;
  o.command_line = std::move(line);
  return o;
}

TEST(Process, ArgumentsArriveAsTheWindowsRulesSplitThem) {
  // Python prints each argument in its quoted form, which doubles every backslash. The empty pair
  // of quotes stays an empty argument, backslashes before a space are literal, an escaped quote is
  // kept as a character, and two backslashes before the closing quote become one.
  std::string text = Output(Line(R"x(python3 -c "import sys; print(sys.argv[1:])" "a b" "" x\"y C:\dir\ "q\\")x"));
  EXPECT_EQ(text, R"(['a b', '', 'x"y', 'C:\\dir\\', 'q\\'])" "\n");
}

TEST(Process, WorkingDirectoryEnvironmentAndExitCode) {
  // The environment given below has no PWD, so the shell works out its directory with symlinks
  // resolved; the expected path has to be resolved too.
  auto dir = std::filesystem::canonical(kxtest::MakeTempDir("cwd"));
  ProcessOptions o = Line(R"(/bin/sh -c "pwd; echo [$KX_A][$HOME]; exit 42")");
  o.working_directory = dir;
  o.environment = std::vector<std::string>{"KX_A=given"};
  std::uint32_t code = 0;
  // The given list replaces the parent's environment instead of adding to it, so HOME prints as
  // nothing.
  EXPECT_EQ(Output(o, &code), dir.string() + "\n[given][]\n");
  EXPECT_EQ(code, 42u);

  // Inherited environment, with one value changed.
  auto env = win::CurrentEnvironment();
  win::SetEnvironmentValue(env, "KX_A", "changed");
  o.environment = env;
  // With no working directory set, the child starts in the parent's.
  o.working_directory.clear();
  EXPECT_EQ(Output(o, &code), std::filesystem::current_path().string() + "\n[changed][" + getenv("HOME") + "]\n");
}

TEST(Process, PipesCarryInputOutputAndError) {
  ProcessOptions o = Line(R"(/bin/sh -c "read line; echo out:$line; echo err:$line >&2")");
  o.std_in = Stdio::Pipe;
  o.std_out = Stdio::Pipe;
  o.std_err = Stdio::Pipe;
  Process p = Process::Start(o);
  {
    win::UniqueFd in = p.TakeStdin();
    win::WriteAll(in.get(), "hello\n");
  }
  // Draining stdout before stderr works because the child writes only a few bytes to each. Output
  // large enough to fill the stderr pipe would block the child while this read waits.
  EXPECT_EQ(win::ReadAll(p.TakeStdout().get()), "out:hello\n");
  EXPECT_EQ(win::ReadAll(p.TakeStderr().get()), "err:hello\n");
  EXPECT_TRUE(p.Wait());
  EXPECT_EQ(p.ExitCode(), 0u);
  EXPECT_FALSE(p.TakeStdout()) << "an end can be taken only once";

  // Standard error joined to standard output keeps the order of writing.
  EXPECT_EQ(Output(Line(R"(/bin/sh -c "echo 1; echo 2 >&2; echo 3")")), "1\n2\n3\n");
}

TEST(Process, HiddenConsoleSendsUnredirectedStreamsNowhere) {
  ProcessOptions o = Line(
      R"x(python3 -c "import os, sys; sys.stderr.write(os.readlink('/proc/self/fd/0') + ' ' + os.readlink('/proc/self/fd/1'))")x");
  o.show_console = false;
  // Only stderr is piped, since it is the channel on which the child reports where its descriptors
  // 0 and 1 point.
  o.std_err = Stdio::Pipe;
  Process p = Process::Start(o);
  EXPECT_EQ(win::ReadAll(p.TakeStderr().get()), "/dev/null /dev/null");
  p.Wait();
}

TEST(Process, StillActiveWhileRunningThenTerminated) {
  // The sleep far outlasts the checks below, so the child cannot end by itself in between.
  Process p = Process::Start(Line("sleep 30"));
  EXPECT_EQ(p.ExitCode(), win::kStillActive);
  EXPECT_TRUE(p.IsRunning());
  EXPECT_FALSE(p.Wait(20)) << "wait with a time-out returns while it still runs";
  // Copies refer to the same child: ending it through one is visible through the other, and the
  // first exit code, 7, stays.
  Process copy = p;
  EXPECT_TRUE(copy.Terminate(7));
  EXPECT_FALSE(p.IsRunning());
  EXPECT_EQ(p.ExitCode(), 7u);
  EXPECT_FALSE(p.Terminate(9)) << "already ended";
  EXPECT_EQ(p.ExitCode(), 7u);
}

TEST(Process, ExitCodeOfAProgramKilledBySignal) {
  std::uint32_t code = 0;
  // $$ is the shell's own process id, so the shell itself dies from the signal. SIGTERM is 15,
  // which gives 128 + 15 = 143.
  Output(Line(R"(/bin/sh -c "kill -TERM $$")"), &code);
  EXPECT_EQ(code, 128u + SIGTERM);
}

TEST(Process, ChildInheritsOnlyItsStandardStreams) {
  // A descriptor opened without close-on-exec, as a careless library might.
  int leaky = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 exist in the child anyway and would be reported as leaks.
  ASSERT_GE(leaky, 3);
  win::Pipe pipe = win::Pipe::Create();
  std::string line = "/bin/sh -c \"for fd in " + std::to_string(leaky) + " " + std::to_string(pipe.read.get()) +
                     " " + std::to_string(pipe.write.get()) +
                     "; do if [ -e /proc/$$/fd/$fd ]; then echo leaked $fd; fi; done; echo done\"";
  EXPECT_EQ(Output(Line(line)), "done\n");
  ::close(leaky);
}

TEST(Process, StartFailuresSayWhy) {
  try {
    Process::Start(Line("kx-no-such-program-here arg"));
    FAIL();
  } catch (const win::ProcessError& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("kx-no-such-program-here"), std::string::npos);
  }
  ProcessOptions o = Line("/bin/true");
  o.working_directory = kxtest::Home() / "missing";
  try {
    Process::Start(o);
    FAIL();
  } catch (const win::ProcessError& e) {
    EXPECT_NE(std::string(e.what()).find("working directory"), std::string::npos) << e.what();
  }
  // A blank command line names no program.
  EXPECT_THROW(Process::Start(Line("   ")), win::ProcessError);

  auto dir = kxtest::MakeTempDir("noexec");
  kxtest::WriteFile(dir / "script", "#!/bin/sh\n");
  EXPECT_THROW(Process::Start(Line((dir / "script").string())), win::ProcessError) << "not executable";
}

TEST(Process, ExplicitProgramAndRelativePaths) {
  auto dir = kxtest::MakeTempDir("prog");
  kxtest::WriteFile(dir / "tool", "#!/bin/sh\necho \"$0|$1\"\n");
  std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_all);
  // The program field picks the file to run, while the first word of the command line only fills
  // the program's place. For a script the system passes the path as $0, so "shown-name" is not
  // printed.
  ProcessOptions o = Line("shown-name \"one arg\"");
  o.program = (dir / "tool").string();
  EXPECT_EQ(Output(o), (dir / "tool").string() + "|one arg\n");
}

TEST(FindOnPath, SearchesEachDirectoryInOrder) {
  auto a = kxtest::MakeTempDir("a"), b = kxtest::MakeTempDir("b");
  for (auto& d : {a, b}) {
    kxtest::WriteFile(d / "tool", "#!/bin/sh\n");
    std::filesystem::permissions(d / "tool", std::filesystem::perms::owner_all);
  }
  kxtest::WriteFile(a / "plain", "not executable");
  // The leading colon makes an empty first entry, which must not end the search. Both directories
  // hold "tool", so the answer shows that a is tried before b.
  std::string list = ":" + a.string() + ":" + b.string();
  EXPECT_EQ(win::FindOnPath("tool", list), a / "tool");
  EXPECT_EQ(win::FindOnPath("plain", list), std::nullopt);
  EXPECT_EQ(win::FindOnPath("missing", list), std::nullopt);
  // A name that contains a slash is taken as a path, so b's tool is found although a comes first
  // in the list.
  EXPECT_EQ(win::FindOnPath((b / "tool").string(), list), b / "tool");
  EXPECT_TRUE(win::FindOnPath("sh").has_value()) << "default PATH";
}

}  // namespace
