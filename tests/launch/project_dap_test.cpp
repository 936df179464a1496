// Launches that name a project, through the DAP adapter as editors and the terminal
// debugger drive it: the configuration's DebugLaunch in an environment on the
// adapter's thread, the Run window's text as output events. Also the launch's own
// promise to the project: a startup script chosen at launch leaves it clean.
#include <unistd.h>

#include <thread>

#include <gmock/gmock.h>

#include "apps/kestrix/project_road.h"
#include "host/debugger/dap_client.h"
#include "platform/win/process.h"
#include "platform/win/socket.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kx::debugger::DapClient;
using kx::debugger::Json;
using ::testing::HasSubstr;

// Runs the command-line program to its end and returns its exit code. All three streams go to the
// null device, so it cannot wait for typing or mix its output into the test's.
int Kestrix(const std::vector<std::string>& args) {
  win::ProcessOptions o;
  o.argv = {(kxtest::BinDir() / "kestrix").string()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.std_in = win::Stdio::Null;
  o.std_out = win::Stdio::Null;
  o.std_err = win::Stdio::Null;
  win::Process p = win::Process::Start(o);
  p.Wait();
  return static_cast<int>(p.ExitCode());
}

// Makes the project through the command line, as a user would: new, add the script, then set. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value, so a failed
// step is reported and the path is returned all the same.
fs::path MakeProject(const std::string& script, const std::vector<std::string>& settings) {
  const fs::path dir = kxtest::MakeTempDir("dap");
  const fs::path project = dir / "demo.pythonproj";
  EXPECT_EQ(Kestrix({"project", "new", project.string()}), 0);
  kxtest::WriteFile(dir / "main.py", script);
  EXPECT_EQ(Kestrix({"project", "add", project.string(), (dir / "main.py").string()}), 0);
  // Each project gets its own port for the debug host: the listener takes a free one and is closed
  // again before the set command runs. The caller's settings come after it in the same command.
  std::vector<std::string> set = {"project", "set", project.string(),
                                  "RemotePort=" + std::to_string(win::TcpListener::Listen(0).port())};
  set.insert(set.end(), settings.begin(), settings.end());
  EXPECT_EQ(Kestrix(set), 0);
  return project;
}

class ProjectDapTest : public ::testing::Test {
 protected:
  // Runs once for each suite, so also for the debug suite derived from this one.
  static void SetUpTestSuite() { ASSERT_EQ(Kestrix({"register"}), 0); }

  // The adapter does not know projects itself; openProject is how it gets from the path and the
  // configuration's name in a launch request to a project it can run.
  kx::debugger::AdapterOptions Options() {
    kx::debugger::AdapterOptions o;
    o.hostExecutable = kxtest::BinDir() / "kxdebughost";
    o.openProject = [](const std::string& project, const std::string& config, std::string* error)
        -> std::unique_ptr<kx::debugger::ProjectRoad> { return kestrix::ProjectLaunch::Open(project, config, error); };
    return o;
  }
  // Returns a copy made under the lock, since the handler may append while a test is looking.
  std::string Output() {
    std::lock_guard lock(mu_);
    return output_;
  }
  // Ignores the output's category, so stdout, stderr and the Run window's own lines end up in one
  // string in the order they arrive. The handler refers to the fixture, which outlives the client
  // in each test.
  DapClient::OutputHandler Collect() {
    return [this](const std::string&, const std::string& text) {
      std::lock_guard lock(mu_);
      output_ += text;
    };
  }
  std::mutex mu_;
  std::string output_;
};

// Prints 42 only if the addition really ran, and ends with 5, which can be mistaken neither for
// success nor for the -1 the tests use for a missing code.
constexpr char kScript[] =
    "import sys\n"
    "x = 41\n"
    "sys.stdout.write('out %d\\n' % (x + 1)); sys.stdout.flush()\n"
    "sys.exit(5)\n";

TEST_F(ProjectDapTest, ANoDebugLaunchRunsCapturedAndEndsWithExitedAndTerminated) {
  const fs::path project = MakeProject(kScript, {"CommandLine=main.py"});
  const auto options = Options();
  DapClient client(options, Collect());
  ASSERT_TRUE(client.Request("initialize", Json{{"adapterID", "kestrix"}}).value("success", false));
  Json r = client.Request("launch", Json{{"project", project.string()}, {"noDebug", true}});
  ASSERT_TRUE(r.value("success", false)) << r.dump();
  // The adapter announces that it is ready for configuration, and configurationDone answers that;
  // the tests that run a program keep this order.
  ASSERT_TRUE(client.WaitEvent({"initialized"}, 20000));
  EXPECT_TRUE(client.Request("configurationDone").value("success", false));
  auto exited = client.WaitEvent({"exited"}, 20000);
  ASSERT_TRUE(exited);
  EXPECT_EQ((*exited)["body"].value("exitCode", -1), 5);
  EXPECT_TRUE(client.WaitEvent({"terminated"}, 20000));
  EXPECT_THAT(Output(), HasSubstr("out 42\n"));
  client.Request("disconnect");
}

TEST_F(ProjectDapTest, TerminateEndsANoDebugRunThatRunsOn) {
  const fs::path project =
      MakeProject("import time\nprint('up', flush=True)\ntime.sleep(600)\n", {"CommandLine=main.py"});
  const auto options = Options();
  DapClient client(options, Collect());
  client.Request("initialize", Json{{"adapterID", "kestrix"}});
  Json r = client.Request("launch", Json{{"project", project.string()}, {"noDebug", true}});
  ASSERT_TRUE(r.value("success", false)) << r.dump();
  client.Request("configurationDone");
  // Looks every 10 ms for up to 20 seconds. The program must be seen running before it is ended,
  // or the test would pass for one that had never started.
  for (int i = 0; i < 2000 && Output().find("up\n") == std::string::npos; ++i) usleep(10000);
  ASSERT_THAT(Output(), HasSubstr("up\n"));
  EXPECT_TRUE(client.Request("terminate").value("success", false));
  EXPECT_TRUE(client.WaitEvent({"exited"}, 20000));
  EXPECT_TRUE(client.WaitEvent({"terminated"}, 20000));
  client.Request("disconnect");
}

// The settings name a script that does not exist. The launch's own text has to come back in the
// response, as an editor shows that to the user.
TEST_F(ProjectDapTest, ALaunchThatCannotStartAnswersWithTheLaunchsTexts) {
  const fs::path project = MakeProject("print(1)\n", {"CommandLine=elsewhere.py"});
  const auto options = Options();
  DapClient client(options, Collect());
  client.Request("initialize", Json{{"adapterID", "kestrix"}});
  Json r = client.Request("launch", Json{{"project", project.string()}, {"configuration", "Debug"}});
  // The default is true, so a response without the field fails the check as well.
  EXPECT_FALSE(r.value("success", true));
  EXPECT_THAT(r.value("message", std::string()), HasSubstr("elsewhere.py cannot be found."));
  // Sent to the same client: after a failed launch the adapter still takes another one and answers
  // it.
  r = client.Request("launch", Json{{"project", project.string()}, {"configuration", "Nightly"}});
  EXPECT_THAT(r.value("message", std::string()), HasSubstr("no configuration named 'Nightly'"));
}

// Uses the project launch directly, without the adapter. The project has no CommandLine, so the
// script is chosen in the call to Launch, and that choice must not count as a change to be saved.
TEST_F(ProjectDapTest, AChosenStartupScriptLeavesACleanProjectClean) {
  const fs::path project = MakeProject("print('chosen')\n", {});
  std::string error;
  auto launch = kestrix::ProjectLaunch::Open(project.string(), "", &error);
  ASSERT_TRUE(launch) << error;
  ASSERT_TRUE(launch->Launch(4, &error)) << error;
  std::optional<int> code;
  // The loop ends when there is an exit code at all: an optional that holds 0 is still true. Pump
  // has to be called in each round, as this test has no adapter thread to do the launch's work.
  for (int i = 0; i < 2000 && !(code = launch->RunEnded()); ++i) {
    launch->Pump();
    usleep(10000);
  }
  EXPECT_EQ(code, 0);
  EXPECT_THAT(launch->TakeRunText(), HasSubstr("chosen\n"));
  EXPECT_EQ(launch->StartupScript(), (project.parent_path() / "main.py").string());
  EXPECT_FALSE(launch->ProjectDirty());
}

// Uses 8008 and 8001 (the resource lock of the debug runs).
class ProjectDapDebugTest : public ProjectDapTest {};

TEST_F(ProjectDapDebugTest, ADebugLaunchStopsAtEntryAndTheRunWindowBringsTheOutput) {
  const fs::path project = MakeProject(kScript, {"CommandLine=main.py"});
  const auto options = Options();
  DapClient client(options, Collect());
  client.Request("initialize", Json{{"adapterID", "kestrix"}});
  // With neither noDebug nor stopOnEntry given, the launch debugs and stops at the entry, so the
  // program runs on only after continue.
  Json r = client.Request("launch", Json{{"project", project.string()}});
  ASSERT_TRUE(r.value("success", false)) << r.dump();
  ASSERT_TRUE(client.WaitEvent({"initialized"}, 20000));
  client.Request("configurationDone");
  auto stopped = client.WaitEvent({"stopped"}, 20000);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["body"].value("reason", std::string()), "entry");
  client.Request("continue", Json{{"threadId", 1}});
  EXPECT_TRUE(client.WaitEvent({"terminated"}, 20000));
  // The monitor's opening line proves that the output came by way of the Run window.
  EXPECT_THAT(Output(), HasSubstr("Starting Python debug run ...\n"));
  EXPECT_THAT(Output(), HasSubstr("out 42\n"));
  client.Request("disconnect");
}

TEST_F(ProjectDapDebugTest, TypedInputReachesTheProgramAndOutputAndErrorKeepTheOrderWritten) {
  const fs::path project = MakeProject(
      "import sys\n"
      "name = input('name? ')\n"
      "for i in range(30):\n"
      "    print('out', i, name)\n"
      "    print('err', i, file=sys.stderr)\n"
      "try:\n"
      "    input()\n"
      "except EOFError:\n"
      "    print('input ended')\n",
      {"CommandLine=main.py"});
  const auto options = Options();
  DapClient client(options, Collect());
  client.Request("initialize", Json{{"adapterID", "kestrix"}});
  // No continue is sent in this test, so the program must not stop at its entry.
  Json r = client.Request("launch", Json{{"project", project.string()}, {"stopOnEntry", false}});
  ASSERT_TRUE(r.value("success", false)) << r.dump();
  ASSERT_TRUE(client.WaitEvent({"initialized"}, 20000));
  // Sent before the program has begun to run; the line has to be kept until input() asks for it.
  r = client.Request(kx::debugger::kInputRequest, Json{{"text", "Ada\n"}});
  EXPECT_TRUE(r.value("success", false)) << r.dump();
  client.Request("configurationDone");
  // Ends the input, so the script's second input() raises EOFError and "input ended" is printed.
  r = client.Request(kx::debugger::kInputRequest, Json{{"end", true}});
  EXPECT_TRUE(r.value("success", false)) << r.dump();
  EXPECT_TRUE(client.WaitEvent({"terminated"}, 20000));
  // The typed name is not echoed and the prompt has no line feed, so the first output follows it
  // directly: "name? out 0 Ada", then "err 0".
  std::string expected = "name? ";
  for (int i = 0; i < 30; ++i) expected += "out " + std::to_string(i) + " Ada\nerr " + std::to_string(i) + "\n";
  // One unbroken match over all thirty pairs, so a single pair of writes in the wrong order, or
  // anything between them, fails the test.
  EXPECT_THAT(Output(), HasSubstr(expected + "input ended\n"));
  client.Request("disconnect");
}

TEST_F(ProjectDapDebugTest, ARemoteDebugRunWaitsForTheProgramStartedElsewhere) {
  const fs::path project = MakeProject(kScript, {"CommandLine=main.py", "DebugRemotely=true"});
  std::string port;
  {
    win::ProcessOptions o;
    // MakeProject chose the port itself and does not return it, so it is read back from the
    // project as a user would do it.
    o.argv = {(kxtest::BinDir() / "kestrix").string(), "project", "get", project.string(), "RemotePort"};
    o.std_out = win::Stdio::Pipe;
    win::Process p = win::Process::Start(o);
    win::UniqueFd out = p.TakeStdout();
    char buf[64] = {};
    // A failed read gives -1, which becomes a length of 0 and so an empty port.
    port = std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(0, read(out.get(), buf, sizeof buf))));
    p.Wait();
  }
  while (!port.empty() && port.back() == '\n') port.pop_back();
  const auto options = Options();
  DapClient client(options, Collect());
  client.Request("initialize", Json{{"adapterID", "kestrix"}});
  Json launched;
  // The launch is answered only once the remote program has connected, and that is started further
  // down. On this thread the request would wait for something that could not happen.
  std::thread launch([&] { launched = client.Request("launch", Json{{"project", project.string()}}); });
  // On the other machine: kxcall.py with the key file, the host's machine and port, the script.
  const fs::path keyFile = kxtest::Home() / "remote.key";
  // The launch writes the key file, so the program may start only when it is there; this waits up
  // to five seconds.
  for (int i = 0; i < 500 && !fs::exists(keyFile); ++i) usleep(10000);
  win::ProcessOptions remote;
  remote.argv = {"python3", (kxtest::BinDir() / "kxcall.py").string(), "localhost", port,
                 (project.parent_path() / "main.py").string()};
  remote.working_directory = project.parent_path();
  // Starts from the current environment, because python3 is found through its PATH, and adds only
  // where the key file is.
  std::vector<std::string> env = win::CurrentEnvironment();
  win::SetEnvironmentValue(env, "KESTRIX_SESSION_KEY_FILE", keyFile.string());
  remote.environment = env;
  remote.std_in = win::Stdio::Null;
  win::Process program = win::Process::Start(remote);
  // launched is written by the other thread, so it may be read only after the join.
  launch.join();
  ASSERT_TRUE(launched.value("success", false)) << launched.dump();
  ASSERT_TRUE(client.WaitEvent({"initialized"}, 20000));
  client.Request("configurationDone");
  ASSERT_TRUE(client.WaitEvent({"stopped"}, 20000));
  client.Request("continue", Json{{"threadId", 1}});
  EXPECT_TRUE(client.WaitEvent({"terminated"}, 20000));
  // The program is this test's own child and not the adapter's, so its end is checked separately.
  EXPECT_TRUE(program.Wait(20000));
  EXPECT_THAT(Output(), HasSubstr("out 42\n"));
  client.Request("disconnect");
}

}  // namespace
