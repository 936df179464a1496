// The kxdebughost executable itself: registration switches and a failing start.
#include <unistd.h>

#include <gmock/gmock.h>

#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "tests/support/test_env.h"

namespace kxtest {
namespace {

struct HostRun {
  std::uint32_t exitCode = 0;
  std::string errors;
};

// Runs the host with its arguments; its registry is this test's KESTRIX_HOME.
HostRun RunHost(std::vector<std::string> args) {
  win::ProcessOptions options;
  options.argv.push_back((BinDir() / "kxdebughost").string());
  for (auto& a : args) options.argv.push_back(a);
  options.std_in = win::Stdio::Null;
  options.std_out = win::Stdio::Null;
  options.std_err = win::Stdio::Pipe;
  // The arguments go to the program as separate argv entries, with no shell in between, so line
  // breaks and quotes inside one arrive as they are.
  win::Process p = win::Process::Start(options);
  win::UniqueFd err = p.TakeStderr();
  HostRun run;
  char buf[4096];
  // Reads until the pipe closes before waiting. The other order could hang, with the host blocked
  // on a full pipe while the test waits for it to exit.
  for (ssize_t n; (n = ::read(err.get(), buf, sizeof buf)) > 0;) run.errors.append(buf, n);
  p.Wait();
  run.exitCode = p.ExitCode();
  return run;
}

// A key path below ClassesRoot, shared by the tests that check whether the engine is registered.
constexpr char kEngineClsid[] = "CLSID\\{361FE217-AEA6-446D-BFDE-0D731E628DF8}";

TEST(HostProcessTest, RegServerWritesTheExecutablePathAndUnregServerRemovesIt) {
  EXPECT_EQ(0u, RunHost({"/RegServer"}).exitCode);
  const std::string exe = (BinDir() / "kxdebughost").string();
  // A missing value turns into an empty string and so fails the comparison instead of throwing.
  EXPECT_EQ(exe, win::registry::GetString(win::Hive::ClassesRoot,
                                          "AppID\\{C087113F-EDE3-4D0E-B4F4-9AD3A5FC9F59}",
                                          "InprocServer32")
                     .value_or(""));
  EXPECT_EQ(exe, win::registry::GetString(win::Hive::ClassesRoot,
                                          std::string(kEngineClsid) + "\\LocalServer32")
                     .value_or(""));
  // Uses the other switch prefix and lower case, so both spellings are covered. It removes what
  // the run above wrote, so the order matters.
  EXPECT_EQ(0u, RunHost({"-unregserver"}).exitCode);
  EXPECT_FALSE(win::registry::KeyExists(win::Hive::ClassesRoot, kEngineClsid));
  EXPECT_FALSE(win::registry::KeyExists(win::Hive::LocalMachine, "Software\\Microsoft\\AD7Metrics"));
}

TEST(HostProcessTest, SessionThatCannotStartEndsTheHostWithExitCodeZero) {
  auto dir = MakeTempDir("w");
  // The switch must match the whole rest of the line: "/RegServer now" runs a server.
  std::string launch = "\n" + dir.string() + "\n/nonexistent/python3\n -u\n\"" + (dir / "a.py").string() +
                       "\" \n \n \n \n \nhide\nDebugRemote=0\n \n/RegServer now";
  // The whole text is a single argument, line breaks included. Python cannot be started from a
  // path that does not exist, and the host reports this on stderr, not through its exit code. The
  // absent registry key shows that the trailing "/RegServer now" was not taken as the switch.
  HostRun run = RunHost({launch});
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_THAT(run.errors, ::testing::HasSubstr("Failed to create Python Debug server"));
  EXPECT_FALSE(win::registry::KeyExists(win::Hive::ClassesRoot, kEngineClsid));
}

}  // namespace
}  // namespace kxtest
