// Run control, stop locations, frames, values and the breakpoint list of a started
// session, against the recording stand-in.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>

#include "common/text.h"
#include "platform/ad7/breakpoint.h"
#include "platform/com/object.h"
#include "tests/session/session_fixture.h"

namespace sessiontest {
namespace {

using debughost::SessionOptions;

// Counts the references the session's breakpoint list holds on it.
class CountedBreakpoint : public kx::com::Object<IDebugBoundBreakpoint2> {
 public:
  HRESULT GetPendingBreakpoint(IDebugPendingBreakpoint2**) override { return E_NOTIMPL; }
  HRESULT GetState(BP_STATE*) override { return E_NOTIMPL; }
  HRESULT GetHitCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT GetBreakpointResolution(IDebugBreakpointResolution2**) override { return E_NOTIMPL; }
  HRESULT Enable(BOOL) override { return E_NOTIMPL; }
  HRESULT SetHitCount(DWORD) override { return E_NOTIMPL; }
  HRESULT SetCondition(BP_CONDITION) override { return E_NOTIMPL; }
  HRESULT SetPassCount(BP_PASSCOUNT) override { return E_NOTIMPL; }
  HRESULT Delete() override { return E_NOTIMPL; }
  ULONG Refs() {
    AddRef();
    return Release();
  }
};

class RunControl : public FakeSessionTest {
 protected:
  void SetUp() override {
    FakeSessionTest::SetUp();
    ASSERT_EQ(Start(), S_OK);
    service.calls.clear();
    // Each resume stops at the next line of `stops`; 0 ends the program.
    service.onResume = [this](FakeService& s, SHORT) {
      LONG next = stops.empty() ? 0 : stops.front();
      if (!stops.empty()) stops.pop_front();
      if (next == 0)
        s.helloFlag = 0;
      else
        s.frames[0].lineno = next;
    };
  }
  SessionState Resume(ResumeRequest request) {
    S()->SetResumeRequest(request);
    EXPECT_EQ(S()->ResumeAndWait(), S_OK);
    SessionState state;
    S()->GetSessionState(&state);
    return state;
  }

  std::deque<LONG> stops;
  kx::com::ComPtr<CountedBreakpoint> bound = kx::com::Make<CountedBreakpoint>();
};

TEST_F(RunControl, ABreakpointOnTheFirstLineIsHitWithoutResuming) {
  ASSERT_EQ(S()->AddLineBreakpoint(script.c_str(), 0, bound.Get()), S_OK);
  EXPECT_EQ(service.calls.back(), "addBreakpoint file://" + script + " 1 0 []");
  EXPECT_EQ(Resume(ResumeRequest::ContinueRequest), SessionState::AtBreakpoint);
  EXPECT_EQ(service.Count("resumeExecution"), 0);
  kx::com::ComPtr<IDebugBoundBreakpoint2> found;
  ASSERT_EQ(S()->FindLineBreakpoint(script.c_str(), 0, found.Put()), S_OK);
  EXPECT_EQ(found.Get(), bound.Get());
}

TEST_F(RunControl, StatesFollowTheRequestAndTheStop) {
  S()->AddLineBreakpoint(script.c_str(), 4, bound.Get());  // line 5
  struct Step {
    ResumeRequest request;
    LONG stop;  // 1-based line the program stops at; 0 ends it
    SessionState state;
  } steps[] = {
      {ResumeRequest::ContinueRequest, 5, SessionState::AtBreakpoint},
      {ResumeRequest::StepOverRequest, 5, SessionState::Stopped},  // a step is never a hit
      {ResumeRequest::StepIntoRequest, 9, SessionState::Stopped},
      {ResumeRequest::ContinueRequest, 7, SessionState::Stopped},
      {ResumeRequest::StepOutRequest, 5, SessionState::Stopped},
      {ResumeRequest::ContinueRequest, 0, SessionState::Ended},
  };
  for (const Step& s : steps) {
    stops = {s.stop};
    EXPECT_EQ(Resume(s.request), s.state) << "stop " << s.stop;
  }
  EXPECT_EQ(service.Count("resumeExecution"), 6);
  // Once ended, the location is not asked for.
  service.calls.clear();
  SessionState state;
  std::string file = "untouched";
  EXPECT_EQ(S()->GetStopLocation(&state, &file, nullptr, nullptr), S_OK);
  EXPECT_EQ(state, SessionState::Ended);
  EXPECT_EQ(file, "untouched");
  EXPECT_TRUE(service.calls.empty());
}

TEST_F(RunControl, AFailingHelloAfterTheResumeEndsTheSession) {
  stops = {3};
  service.helloFailures = 1;
  EXPECT_EQ(Resume(ResumeRequest::StepIntoRequest), SessionState::Ended);
}

TEST_F(RunControl, AStopWhoseLocationCannotBeReadIsNoHit) {
  stops = {3};
  Resume(ResumeRequest::StepIntoRequest);
  service.frameResult = E_FAIL;
  stops = {5};
  EXPECT_EQ(Resume(ResumeRequest::ContinueRequest), SessionState::Stopped);
  SessionState state = SessionState::Ended;
  EXPECT_EQ(S()->GetStopLocation(&state, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(state, SessionState::Stopped);  // the state stays valid
}

TEST_F(RunControl, TheFirstResumeFailsWhenTheFirstLineCannotBeRead) {
  service.frameResult = E_FAIL;
  S()->SetResumeRequest(ResumeRequest::ContinueRequest);
  EXPECT_EQ(S()->ResumeAndWait(), E_FAIL);
  EXPECT_EQ(service.Count("resumeExecution"), 0);
  // The program still answers hello: it is reported stopped (the debugger gets a stop
  // instead of waiting for one), and the next resume really resumes.
  SessionState state = SessionState::Ended;
  S()->GetSessionState(&state);
  EXPECT_EQ(state, SessionState::Stopped);
  service.frameResult = S_OK;
  stops = {3};
  EXPECT_EQ(Resume(ResumeRequest::ContinueRequest), SessionState::Stopped);
  EXPECT_EQ(service.Count("resumeExecution"), 1);
}

TEST_F(RunControl, StopLocationIsThePathFunctionAndZeroBasedLine) {
  service.frames[0] = {"file:///tmp/My%20Work/app.py", 42, "main"};
  SessionState state;
  std::string file;
  std::u16string function;
  LONG line = -1;
  ASSERT_EQ(S()->GetStopLocation(&state, &file, &function, &line), S_OK);
  EXPECT_EQ(state, SessionState::Connected);
  EXPECT_EQ(file, "/tmp/My Work/app.py");
  EXPECT_EQ(function, u"main");
  EXPECT_EQ(line, 41);
}

TEST_F(RunControl, BreakpointListAddsRemovesAndFinds) {
  auto other = kx::com::Make<CountedBreakpoint>();
  ULONG before = bound->Refs();
  ASSERT_EQ(S()->AddLineBreakpoint(script.c_str(), 9, bound.Get()), S_OK);
  ASSERT_EQ(S()->AddLineBreakpoint(script.c_str(), 9, other.Get()), S_OK);  // same line twice
  EXPECT_EQ(S()->breakpoints().size(), 2u);
  EXPECT_EQ(S()->breakpoints().front().number, 1);
  EXPECT_EQ(bound->Refs(), before + 1);

  kx::com::ComPtr<IDebugBoundBreakpoint2> found;
  S()->FindLineBreakpoint(script.c_str(), 9, found.Put());
  EXPECT_EQ(found.Get(), bound.Get());  // the first record
  found = nullptr;
  EXPECT_EQ(S()->FindLineBreakpoint(script.c_str(), 9, nullptr), E_FAIL);
  EXPECT_EQ(S()->AddLineBreakpoint(nullptr, 9, bound.Get()), E_FAIL);
  EXPECT_EQ(S()->RemoveLineBreakpoint(nullptr, 9), E_FAIL);

  // Removing sends the first record's number once and drops both records.
  EXPECT_EQ(S()->RemoveLineBreakpoint(script.c_str(), 9), S_OK);
  EXPECT_EQ(service.Count("removeBreakpoint"), 1);
  EXPECT_EQ(service.Count("removeBreakpoint 1"), 1);
  EXPECT_TRUE(S()->breakpoints().empty());
  EXPECT_EQ(bound->Refs(), before);
  EXPECT_EQ(S()->RemoveLineBreakpoint(script.c_str(), 9), S_OK);  // nothing left: still S_OK
  EXPECT_EQ(service.Count("removeBreakpoint"), 1);

  // A refused registration makes no record and says so.
  service.addBreakpointResult = E_FAIL;
  EXPECT_EQ(S()->AddLineBreakpoint(script.c_str(), 3, bound.Get()), E_FAIL);
  EXPECT_TRUE(S()->breakpoints().empty());
}

TEST_F(RunControl, PathsCompareByThePlatformsRule) {
  // This machine's file system tells letter cases apart: a differently cased path is
  // another file.
  std::string upper = script;
  upper.replace(upper.rfind("app.py"), 6, "APP.py");
  S()->AddLineBreakpoint(upper.c_str(), 0, bound.Get());
  bool at = true;
  ASSERT_EQ(S()->IsBreakpointAtStop(&at), S_OK);
  EXPECT_FALSE(at);
  S()->AddLineBreakpoint(script.c_str(), 0, bound.Get());
  ASSERT_EQ(S()->IsBreakpointAtStop(&at), S_OK);
  EXPECT_TRUE(at);
}

TEST_F(RunControl, EndedSessionsOnlyUpdateTheirList) {
  S()->AddLineBreakpoint(script.c_str(), 2, bound.Get());
  ULONG held = bound->Refs();
  S()->EndSession();
  EXPECT_EQ(bound->Refs(), held - 1);  // the record gave its reference back
  EXPECT_EQ(S()->breakpoints().size(), 1u);
  service.calls.clear();
  EXPECT_EQ(Resume(ResumeRequest::ContinueRequest), SessionState::Ended);
  EXPECT_EQ(S()->RemoveLineBreakpoint(script.c_str(), 2), S_OK);
  EXPECT_TRUE(S()->breakpoints().empty());
  EXPECT_TRUE(service.calls.empty());
  LONG count;
  EXPECT_EQ(S()->GetFrameCount(&count), E_FAIL);
  EXPECT_EQ(S()->AddLineBreakpoint(script.c_str(), 2, bound.Get()), E_FAIL);
}

TEST_F(RunControl, FramesAndTheirSources) {
  service.stackDepth = -1;
  LONG count = 7;
  ASSERT_EQ(S()->GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, 0);

  service.frames = {{"file://" + script, 3, "f"},
                    {"file:///remote/a/util.py", 8, "g"},
                    {"/remote/b/util.py", 9, "h"}};
  kxtest::WriteFile(script, "x = 1\n");
  std::string file;
  std::u16string function;
  LONG line;
  ASSERT_EQ(S()->GetFrameLocation(0, &file, &function, &line), S_OK);
  EXPECT_EQ(file, script);  // exists here: used as it is
  EXPECT_EQ(function, u"f");
  EXPECT_EQ(line, 2);
  EXPECT_EQ(service.Count("getSourceCode"), 0);

  ASSERT_EQ(S()->GetFrameLocation(1, &file, &function, &line), S_OK);
  EXPECT_EQ(service.Count("getSourceCode file:///remote/a/util.py"), 1);
  EXPECT_EQ(std::filesystem::path(file).filename(), "util.py");
  EXPECT_EQ(kxtest::ReadFile(file), "print('fetched')\n");
  std::string second;
  ASSERT_EQ(S()->GetFrameLocation(2, &second, &function, &line), S_OK);
  EXPECT_EQ(second, file);  // the same base name: the source first fetched
  EXPECT_EQ(service.Count("getSourceCode"), 1);
  EXPECT_EQ(S()->GetFrameLocation(5, &file, &function, &line), E_INVALIDARG);
}

TEST_F(RunControl, AStopIsReadOnceAndReadAgainOnceThePlaceMayHaveChanged) {
  kxtest::WriteFile(script, "x = 1\n");
  service.frames = {{"file://" + script, 3, "f"}, {"file://" + script, 8, "<module>"}};
  service.stackDepth = 2;
  stops = {5};
  ASSERT_EQ(Resume(ResumeRequest::ContinueRequest), SessionState::Stopped);
  // The resume, the location of the stop and a whole call stack: one list, one depth.
  SessionState state;
  LONG line = -1, count = 0;
  std::u16string function;
  ASSERT_EQ(S()->GetStopLocation(&state, nullptr, nullptr, &line), S_OK);
  EXPECT_EQ(line, 4);
  ASSERT_EQ(S()->GetFrameCount(&count), S_OK);
  ASSERT_EQ(count, 2);
  for (LONG level = 0; level < count; ++level)
    ASSERT_EQ(S()->GetFrameLocation(level, nullptr, &function, &line), S_OK);
  EXPECT_EQ(function, u"<module>");
  EXPECT_EQ(line, 7);
  EXPECT_EQ(S()->GetFrameCount(&count), S_OK);
  // (The first getFrames is the first resume's look for a breakpoint on the first line.)
  EXPECT_EQ(service.calls, (std::vector<std::string>{"getFrames", "resumeExecution 4", "hello",
                                                      "getFrames", "getStackDepth"}));

  // An assignment or an evaluation may move what the frames show: the next look asks.
  struct Change {
    const char* what;
    std::function<void()> run;
  } changes[] = {
      {"assignment", [&] { S()->AssignValue(u"x", u"", u"2"); }},
      {"evaluation", [&] { S()->EvaluateExpression(nullptr, nullptr, nullptr, "x", 0); }},
      {"step", [&] {
         stops = {6};
         Resume(ResumeRequest::StepOverRequest);
       }},
  };
  for (const Change& c : changes) {
    service.calls.clear();
    c.run();
    service.frames[0].lineno += 10;
    ASSERT_EQ(S()->GetFrameLocation(0, nullptr, nullptr, &line), S_OK) << c.what;
    EXPECT_EQ(line, service.frames[0].lineno - 1) << c.what;
    S()->GetFrameCount(&count);
    EXPECT_EQ(service.Count("getFrames"), 1) << c.what;
    EXPECT_EQ(service.Count("getStackDepth"), 1) << c.what;
  }

  // A failed read is not kept.
  stops = {7};
  Resume(ResumeRequest::StepOverRequest);
  service.frameResult = E_FAIL;
  EXPECT_EQ(S()->GetStopLocation(&state, nullptr, nullptr, &line), E_FAIL);
  service.frameResult = S_OK;
  EXPECT_EQ(S()->GetStopLocation(&state, nullptr, nullptr, &line), S_OK);
  EXPECT_EQ(line, service.frames[0].lineno - 1);
}

TEST_F(RunControl, EvaluationAndAssignment) {
  service.propValue = "[1, 2]";
  service.propType = "list";
  service.propHasChildren = true;
  bool expandable = false;
  std::u16string value, type;
  ASSERT_EQ(S()->EvaluateExpression(&expandable, &value, &type, "items", 2), S_OK);
  EXPECT_EQ(service.calls.back(), "getDebugPropertyInfo 2 items 0");
  EXPECT_TRUE(expandable);
  EXPECT_EQ(value, u"[1, 2]");
  EXPECT_EQ(type, u"list");

  // Always frame 0, radix 0; the middle text goes nowhere.
  EXPECT_EQ(S()->AssignValue(u"x", u"ignored", u"42"), S_OK);
  EXPECT_EQ(service.calls.back(), "setDebugProperty 0 x 42 0");
}

TEST_F(RunControl, ScriptNameIsTheFourthToken) {
  std::u16string name;
  ASSERT_EQ(S()->GetScriptName(&name), S_OK);
  EXPECT_EQ(name, kx::AnsiToWide("\"" + script + "\" "));
}

// The rules written for drive-letter paths, on the documents' own examples.
class WindowsStyle : public FakeSessionTest {
 protected:
  void SetUp() override {
    FakeSessionTest::SetUp();
    SessionOptions options = QuickOptions();
    options.pathStyle = kx::PathStyle::Windows;
    ASSERT_EQ(Start(options), S_OK);
  }
};

TEST_F(WindowsStyle, BreakpointUrlsAndCaseBlindHits) {
  auto bound = kx::com::Make<CountedBreakpoint>();
  ASSERT_EQ(S()->AddLineBreakpoint("C:\\Work\\App.py", 9, bound.Get()), S_OK);
  EXPECT_EQ(service.calls.back(), "addBreakpoint file:///C:/Work/App.py 10 0 []");
  service.frames[0] = {"file:///c:/work/app.py", 10, "main"};
  bool at = false;
  ASSERT_EQ(S()->IsBreakpointAtStop(&at), S_OK);
  EXPECT_TRUE(at);
  SessionState state;
  std::string file;
  S()->GetStopLocation(&state, &file, nullptr, nullptr);
  EXPECT_EQ(file, "c:\\work\\app.py");
}

}  // namespace
}  // namespace sessiontest

namespace sessiontest {
namespace {

// The trace the step benchmarks read: one line per requester call, with its name.
TEST_F(FakeSessionTest, RequesterCallsAreTracedToTheNamedFile) {
  const std::filesystem::path trace = kxtest::MakeTempDir("trace") / "calls";
  setenv("KX_DEBUGHOST_TRACE", trace.c_str(), 1);
  ASSERT_EQ(Start(), S_OK);
  S()->SetResumeRequest(ResumeRequest::StepOverRequest);
  ASSERT_EQ(S()->ResumeAndWait(), S_OK);
  std::vector<std::string> names;
  for (const std::string& line : ReadLines(trace)) {
    std::istringstream fields(line);
    std::string start, kind, name, took;
    ASSERT_TRUE(fields >> start >> kind >> name >> took) << line;
    EXPECT_EQ(kind, "call");
    names.push_back(name);
  }
  // Every call the stand-in saw, in order, but connect (which sends nothing).
  std::vector<std::string> seen;
  for (const std::string& call : service.calls)
    if (call.rfind("connect ", 0) != 0) seen.push_back(call.substr(0, call.find(' ')));
  EXPECT_EQ(names, seen);
  EXPECT_EQ(names.size(), 6u);  // hello, first step, hello; first-line check, step, hello
}

}  // namespace
}  // namespace sessiontest
