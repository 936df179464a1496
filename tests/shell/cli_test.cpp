// `kestrix register`, `kestrix options` and `kestrix shell` on a fresh KESTRIX_HOME.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gmock/gmock.h>

#include "platform/win/pipe.h"
#include "platform/win/process.h"
#include "tests/support/test_env.h"

namespace {

using ::testing::HasSubstr;

// What one finished run left behind: its exit code and the whole of its two output streams, kept
// apart so that a test can tell results from complaints.
struct Result {
  std::uint32_t code = 0;
  std::string out, err;
};

// Runs kestrix with `input` as its standard input (a file, not a terminal).
Result Kestrix(const std::vector<std::string>& args, const std::string& input = {},
               std::optional<std::vector<std::string>> environment = std::nullopt) {
  // Each run has a directory of its own. Files are used rather than pipes because the program can
  // then write any amount while this side just waits, with nobody needed to drain it.
  auto dir = kxtest::MakeTempDir("cli");
  kxtest::WriteFile(dir / "in", input);
  int in = ::open((dir / "in").c_str(), O_RDONLY);
  int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  win::ProcessOptions o;
  // The program is named by its full path, so a test may replace PATH without losing kestrix
  // itself.
  o.argv = {(kxtest::BinDir() / "kestrix").string()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.program = o.argv[0];
  o.std_in = win::StdStream::FromFd(in);
  o.std_out = win::StdStream::FromFd(out);
  o.std_err = win::StdStream::FromFd(err);
  o.environment = environment;
  auto p = win::Process::Start(o);
  // The output files are read only after the program has ended; an earlier read could miss its
  // last lines.
  p.Wait();
  ::close(in);
  ::close(out);
  ::close(err);
  return {p.ExitCode(), kxtest::ReadFile(dir / "out"), kxtest::ReadFile(dir / "err")};
}

TEST(KestrixShellCli, UnregisteredPackageSaysWhatToDo) {
  // Nothing has been registered in this test, so the shell has no package to load and names the
  // command that mends this.
  auto r = Kestrix({"shell"}, "print(1)\n");
  EXPECT_EQ(r.code, 1u);
  EXPECT_THAT(r.err, HasSubstr("kestrix register"));
}

TEST(KestrixShellCli, PipedStatementsRunAndTheExitCodeIsThePrograms) {
  ASSERT_EQ(Kestrix({"register"}).code, 0u);
  auto r = Kestrix({"shell"}, "print(6*7)\n");
  // The exact match also shows that no prompt or banner is printed when the input is not a
  // terminal.
  EXPECT_EQ(r.out, "42\n");
  EXPECT_EQ(r.code, 0u) << r.err;
  EXPECT_EQ(Kestrix({"shell"}, "raise SystemExit(5)\n").code, 5u);
}

TEST(KestrixRegisterCli, RecordsThePythonsOnPathThatRun) {
  auto bin = kxtest::MakeTempDir("bin");
  // The first script answers with a module search path and is to be recorded; the second exits
  // with 1 and is to be left out. Both name /bin/sh in full, so they run although PATH holds
  // nothing but their own directory.
  kxtest::WriteFile(bin / "python3.99", "#!/bin/sh\necho /fake/lib:/fake/site\n");
  kxtest::WriteFile(bin / "python3.98", "#!/bin/sh\nexit 1\n");
  for (const char* f : {"python3.99", "python3.98"})
    std::filesystem::permissions(bin / f, std::filesystem::perms::owner_all);
  auto env = win::CurrentEnvironment();
  win::SetEnvironmentValue(env, "PATH", bin.string());
  auto r = Kestrix({"register"}, {}, env);
  EXPECT_EQ(r.code, 0u) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Recorded Python 3.99"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("3.98")));
  auto q = Kestrix({"reg", "query", "HKLM\\SOFTWARE\\Python\\PythonCore\\3.99\\PythonPath"});
  EXPECT_THAT(q.out, HasSubstr("/fake/lib:/fake/site"));
  q = Kestrix({"reg", "query", "HKLM\\SOFTWARE\\Python\\PythonCore\\3.99\\InstallPath"});
  // The install path is the directory in which the interpreter was found, with a slash at its end.
  EXPECT_THAT(q.out, HasSubstr(bin.string() + "/"));
}

TEST(KestrixOptionsCli, ShowsAndChangesThroughThePage) {
  ASSERT_EQ(Kestrix({"register"}).code, 0u);
  auto shown = Kestrix({"options"});
  EXPECT_EQ(shown.code, 0u) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("Listener port: 9000\n"));
  EXPECT_THAT(shown.out, HasSubstr("Interpreter: /"));

  // An interpreter that does not exist is reported but still saved: the exit code is 0, and the
  // next run, a new process, shows the path.
  auto missing = Kestrix({"options", "--interpreter", "/no/such/python3"});
  EXPECT_EQ(missing.code, 0u);
  EXPECT_THAT(missing.err, HasSubstr("'/no/such/python3' does not exist"));
  EXPECT_THAT(Kestrix({"options"}).out, HasSubstr("Interpreter: /no/such/python3\n"));

  // Without a registered distribution the page does not keep the port: said, not hidden.
  auto port = Kestrix({"options", "--listener-port=8123"});
  EXPECT_EQ(port.code, 1u);
  EXPECT_THAT(port.err, HasSubstr("--listener-port was not saved"));
  // The exit codes differ by cause: 2 for a command line that cannot be understood, such as a port
  // that is no number, and 1 for a good value that was not saved.
  EXPECT_EQ(Kestrix({"options", "--listener-port", "http"}).code, 2u);

  // With the distribution registered, all three are kept.
  ASSERT_EQ(Kestrix({"reg", "add", "HKLM\\SOFTWARE\\Mavrel\\Corvith", "/v", "CurrentVersion", "/d", "3.11", "/f"}).code,
            0u);
  auto all = Kestrix({"options", "--listener-port", "8123", "--module-path", "/opt/lib:/srv/lib"});
  EXPECT_EQ(all.code, 0u) << all.err;
  EXPECT_THAT(all.out, HasSubstr("Module search path: /opt/lib:/srv/lib\nListener port: 8123\n"));
  EXPECT_EQ(Kestrix({"options", "--colour"}).code, 2u);
}

// On a terminal: prompts, and each entered line shown again in the user's colours.
TEST(KestrixShellCli, OnATerminalEnteredLinesAreColouredByStyle) {
  ASSERT_EQ(Kestrix({"register"}).code, 0u);
  kxtest::WriteFile(kxtest::Home() / "fonts-and-colors",
                    "category {A27B4E24-A735-4D1D-B8E7-9716E1E3D8E0}\nitem \"Comment\" fg=0x00FF00\n");
  // A pseudo-terminal makes the shell see a terminal on all three streams, while the test types
  // and reads at the master end.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  win::ProcessOptions o;
  o.argv = {(kxtest::BinDir() / "kestrix").string(), "shell"};
  o.program = o.argv[0];
  o.std_in = win::StdStream::FromFd(slave);
  o.std_out = win::StdStream::FromFd(slave);
  o.std_err = win::StdStream::FromFd(slave);
  auto p = win::Process::Start(o);
  ::close(slave);
  // This side's slave has been closed by now. If it stayed open, the read below would not see the
  // end when the shell exits, and the loop would run into its timeout.
  win::WriteAll(master, "x = 6  # six\nprint(x * 7)\nexit(3)\n");
  std::string seen;
  char buf[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 20000) <= 0) break;  // bounded, so a fault fails instead of hanging
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // the terminal's last user has gone
    seen.append(buf, std::size_t(n));
  }
  ::close(master);
  // The wait follows the reading, because a shell whose terminal is full would block in a write
  // and never exit.
  ASSERT_TRUE(p.Wait(20000));
  EXPECT_EQ(p.ExitCode(), 3u);
  EXPECT_THAT(seen, HasSubstr(">>> "));
  // The setting 0x00FF00 has only its middle byte set, which gives 0;255;0 in the sequence. The
  // colour starts at the comment sign and is reset right after the comment.
  EXPECT_THAT(seen, HasSubstr("\x1b[38;2;0;255;0m# six\x1b[0m"));
  EXPECT_THAT(seen, HasSubstr("42"));
}

}  // namespace
