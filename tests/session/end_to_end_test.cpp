// Whole sessions with the real python3, kxcall.py and requester client: start,
// first-line stop, stepping, breakpoints, values, remote mode and the cookie.
#include <gtest/gtest.h>

#include <thread>

#include "common/session_proof.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "tests/session/session_fixture.h"
#include "tests/support/test_env.h"

namespace sessiontest {
namespace {

constexpr char kProgram[] =
    "def add(a, b):\n"     // 1
    "    total = a + b\n"  // 2
    "    return total\n"   // 3
    "\n"                   // 4
    "x = 1\n"              // 5
    "y = add(x, 2)\n"      // 6
    "z = y * 10\n"         // 7
    "print(z)\n";          // 8

// SetUp only writes the program and fills in the launch settings. The session is created by Start,
// so a test can still replace the script or change the launch before it.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRealRequester();
    script = (kxtest::MakeTempDir("prog") / "app.py").string();
    kxtest::WriteFile(script, kProgram);
    launch.SetScript(script);
  }

  HRESULT Start() {
    session = std::make_unique<SessionUnderTest>(launch, kxtest::BinDir());
    return S()->StartSession();
  }
  // Valid only once a session has been created, by Start or by the test itself; before that the
  // pointer is null.
  debughost::CInterp* S() const { return session->session.Get(); }

  // The line stays -1 for a session that has ended, which cannot be mistaken for the first line,
  // 0.
  struct Stop {
    SessionState state;
    std::string file;
    std::u16string function;
    LONG line = -1;
  };
  Stop Where() {
    Stop s;
    EXPECT_EQ(S()->GetStopLocation(&s.state, &s.file, &s.function, &s.line), S_OK);
    return s;
  }
  // Sets the kind of step first, because ResumeAndWait takes no argument and acts on the request
  // stored in the session. An ended program has no location, so Where is asked only while it still
  // stands somewhere.
  Stop Resume(ResumeRequest request) {
    S()->SetResumeRequest(request);
    EXPECT_EQ(S()->ResumeAndWait(), S_OK);
    SessionState state;
    S()->GetSessionState(&state);
    if (state == SessionState::Ended) {
      Stop ended;
      ended.state = state;
      return ended;
    }
    return Where();
  }
  // An expression that raises in the program still returns S_OK; the error then arrives as the
  // value, for instance "NameError: name 'x' is not defined".
  std::u16string Value(const char* expression) {
    bool expandable;
    std::u16string value, type;
    EXPECT_EQ(S()->EvaluateExpression(&expandable, &value, &type, expression, 0), S_OK);
    return value;
  }

  CapturedUi ui;
  std::string script;
  Launch launch;
  // Declared last and so destroyed first, while the launch settings and the captured dialogs still
  // exist.
  std::unique_ptr<SessionUnderTest> session;
};

// Walks through the program once with each kind of step. The state is Connected at the very first
// stop and Stopped after a step, which keeps the initial stop distinguishable.
TEST_F(EndToEnd, StopsAtTheFirstLineThenStepsIntoOverAndOut) {
  ASSERT_EQ(Start(), S_OK);
  Stop first = Where();
  EXPECT_EQ(first.state, SessionState::Connected);
  EXPECT_EQ(first.file, script);
  EXPECT_EQ(first.line, 0);

  Stop s = Resume(ResumeRequest::StepOverRequest);  // over the def
  EXPECT_EQ(s.state, SessionState::Stopped);
  EXPECT_EQ(s.line, 4);
  EXPECT_EQ(Resume(ResumeRequest::StepOverRequest).line, 5);

  s = Resume(ResumeRequest::StepIntoRequest);
  EXPECT_EQ(s.function, u"add");
  EXPECT_EQ(s.line, 1);
  LONG depth = 0;
  ASSERT_EQ(S()->GetFrameCount(&depth), S_OK);
  EXPECT_EQ(depth, 2);  // add and the module; none of kxcall's own frames
  std::string file;
  std::u16string function;
  LONG line;
  ASSERT_EQ(S()->GetFrameLocation(1, &file, &function, &line), S_OK);
  EXPECT_EQ(file, script);
  EXPECT_EQ(line, 5);

  s = Resume(ResumeRequest::StepOutRequest);
  EXPECT_EQ(s.state, SessionState::Stopped);
  EXPECT_EQ(s.function, u"<module>");
  EXPECT_EQ(Resume(ResumeRequest::ContinueRequest).state, SessionState::Ended);
  // A normal run must not bring up any dialog.
  EXPECT_EQ(ui->count(), 0u);
}

TEST_F(EndToEnd, ContinuesToABreakpointAndToTheEnd) {
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(S()->AddLineBreakpoint(script.c_str(), 2, nullptr), S_OK);
  Stop s = Resume(ResumeRequest::ContinueRequest);
  EXPECT_EQ(s.state, SessionState::AtBreakpoint);
  EXPECT_EQ(s.line, 2);
  EXPECT_EQ(s.function, u"add");
  EXPECT_EQ(Value("total"), u"3");
  EXPECT_EQ(Resume(ResumeRequest::ContinueRequest).state, SessionState::Ended);
}

TEST_F(EndToEnd, AProgramThatEndsInItsFirstStepEndsTheSession) {
  // A syntax error ends the program before it has a first line to stand on.
  kxtest::WriteFile(script, "def f(:\n");
  // The start itself succeeds, since the connection is made before the script is compiled. The
  // failure appears with the first resume, which returns E_FAIL; the Resume helper expects S_OK
  // and so cannot be used here.
  ASSERT_EQ(Start(), S_OK);
  S()->SetResumeRequest(ResumeRequest::ContinueRequest);
  EXPECT_EQ(S()->ResumeAndWait(), E_FAIL);
  SessionState state;
  S()->GetSessionState(&state);
  EXPECT_EQ(state, SessionState::Ended);
}

TEST_F(EndToEnd, ABreakpointOnTheFirstLineIsReportedWithoutAResume) {
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(S()->AddLineBreakpoint(script.c_str(), 0, nullptr), S_OK);
  Stop s = Resume(ResumeRequest::ContinueRequest);
  EXPECT_EQ(s.state, SessionState::AtBreakpoint);
  EXPECT_EQ(s.line, 0);
  EXPECT_EQ(Value("x"), u"NameError: name 'x' is not defined");  // nothing ran yet
}

// Proves that the assignment reaches the running function and not just the displayed value: add
// returns 40 instead of 3, so z becomes 40 * 10 = 400.
TEST_F(EndToEnd, AnAssignedLocalChangesWhatTheProgramComputes) {
  ASSERT_EQ(Start(), S_OK);
  S()->AddLineBreakpoint(script.c_str(), 2, nullptr);
  ASSERT_EQ(Resume(ResumeRequest::ContinueRequest).state, SessionState::AtBreakpoint);
  ASSERT_EQ(S()->AssignValue(u"total", u"", u"40"), S_OK);
  EXPECT_EQ(Value("total"), u"40");
  S()->RemoveLineBreakpoint(script.c_str(), 2);
  S()->AddLineBreakpoint(script.c_str(), 7, nullptr);
  Stop s = Resume(ResumeRequest::ContinueRequest);
  ASSERT_EQ(s.state, SessionState::AtBreakpoint);
  EXPECT_EQ(s.line, 7);
  EXPECT_EQ(Value("z"), u"400");
}

// The process must be gone by the time EndSession returns; the test does not wait for it.
TEST_F(EndToEnd, EndSessionTerminatesTheStoppedProgram) {
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(S()->pythonProcess().IsRunning());
  S()->EndSession();
  EXPECT_FALSE(S()->pythonProcess().IsRunning());
  EXPECT_EQ(S()->pythonProcess().ExitCode(), 0u);
}

// Connects a second client to the service of the running session. connect only stores the endpoint
// and succeeds with any cookie, so the refusal shows at the first real call. The same object works
// once it is given the right cookie.
TEST_F(EndToEnd, AWrongCookieIsRefused) {
  ASSERT_EQ(Start(), S_OK);
  kx::com::ComPtr<IRequester> other;
  ASSERT_EQ(kx::com::CreateInstance("kxrequester.Requester.1", other.Put()), S_OK);
  auto machine = kx::com::Bstr::FromUtf8(S()->machine());
  auto port = kx::com::Bstr::FromUtf8(S()->port());
  ASSERT_EQ(other->connect(machine, port, kx::com::Bstr::FromUtf8("not-the-cookie")), S_OK);
  LONG alive = 0;
  EXPECT_EQ(other->hello(&alive), E_FAIL);
  ASSERT_EQ(other->connect(machine, port, kx::com::Bstr::FromUtf8(S()->cookie())), S_OK);
  EXPECT_EQ(other->hello(&alive), S_OK);
  EXPECT_EQ(alive, 1);
}

TEST_F(EndToEnd, RemoteModeWaitsForAProgramStartedElsewhere) {
  launch.remote = "DebugRemote=1";
  session = std::make_unique<SessionUnderTest>(launch, kxtest::BinDir());
  win::Process program;
  // StartSession blocks until a program connects, so the part of the user has to be played on
  // another thread.
  std::thread starter([&] {
    // The user reads the port off the dialog and starts the program by hand.
    ASSERT_TRUE(ui->WaitForCount(1, 20000));
    std::string text = ui->records()[0].text;
    // Skips the 8 characters of "at port "; stoi then reads the digits and stops at whatever text
    // follows them.
    std::string port = std::to_string(std::stoi(text.substr(text.find("at port ") + 8)));
    win::ProcessOptions o;
    o.argv = {PythonPath(), (kxtest::BinDir() / "kxcall.py").string(), "localhost", port, script};
    o.show_console = false;
    // ...giving it the remote key file this side made, as the user copies it over.
    std::vector<std::string> env = win::CurrentEnvironment();
    win::SetEnvironmentValue(env, kx::kSessionKeyFileVariable, kx::RemoteKeyFile().string());
    o.environment = std::move(env);
    program = win::Process::Start(o);
  });
  // Called directly because Start would build a second session. The join comes before the check of
  // the result: returning from the test with a joinable thread would terminate the whole test
  // process.
  HRESULT hr = S()->StartSession();
  starter.join();
  ASSERT_EQ(hr, S_OK);
  // The session did not start the program, so it holds no process for it.
  EXPECT_FALSE(S()->pythonProcess());
  EXPECT_EQ(Where().file, script);
  EXPECT_EQ(Resume(ResumeRequest::ContinueRequest).state, SessionState::Ended);
  EXPECT_TRUE(program.Wait(20000));
}

}  // namespace
}  // namespace sessiontest
