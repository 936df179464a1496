// The engine and program objects driven by a test debugger over a scripted session.
#include <unistd.h>

#include <cstring>

#include <gmock/gmock.h>

#include "debughost/engine/engine.h"
#include "debughost/host/host_server.h"
#include "debughost/mdm/machine_debug_manager.h"
#include "debughost/module/host_module.h"
#include "tests/debugengine/fake_interp.h"
#include "tests/debugengine/test_debugger.h"

namespace kxtest {
namespace {

using ::testing::ElementsAre;
using kx::com::Bstr;

// Makes a session factory that hands out the given fake, so a test can script it beforehand and
// read its calls afterwards. The lambda holds a reference of its own, which keeps the fake alive
// as long as the factory.
debughost::CProgram::SessionFactory Give(const ComPtr<FakeInterp>& fake) {
  return [fake](IInterp** s) {
    *s = fake.Get();
    // The receiver gets a plain pointer and will release it, so the reference it owns has to be
    // added here.
    fake->AddRef();
    return S_OK;
  };
}

// A fake session, an engine host on it, and an attached test debugger.
struct Session {
  ComPtr<FakeInterp> fake = kx::com::Make<FakeInterp>();
  std::unique_ptr<EngineHost> host;
  ComPtr<TestEventCallback> debugger = kx::com::Make<TestEventCallback>();
  ComPtr<IDebugProgram2> program;
  ComPtr<IDebugThread2> thread;
  ComPtr<IDebugEngine2> engine;

  explicit Session(std::function<void(FakeInterp&)> script = {}) {
    // The script runs before the host is made, so the stops are in place when the engine receives
    // the session.
    if (script) script(*fake);
    host = std::make_unique<EngineHost>(Give(fake));
    // A constructor cannot use the ASSERT macros, which return from the function, so these checks
    // record a failure and go on.
    EXPECT_TRUE(host->node());
    EXPECT_EQ(S_OK, host->Attach(debugger.Get()));
    program = host->program();
    thread = host->thread();
    engine = host->engine(debugger.Get());
  }
  ~Session() {
    // The engine's objects are used on the engine thread, so the last references held here are
    // dropped there too, while that thread still runs.
    host->OnEngine([&] {
      program.Reset();
      thread.Reset();
      engine.Reset();
    });
    // Members are destroyed in reverse order, which would release the debugger before the host.
    // Ending the host here keeps the debugger and the fake alive until the engine is gone.
    host.reset();
  }
  template <class F>
  auto On(F&& f) {
    // Runs the callable on the engine thread and passes its result back. Tests reach the program,
    // thread and engine objects through this, not directly from the test thread.
    return host->OnEngine(std::forward<F>(f));
  }
  // A bound breakpoint at a file and 0-based line.
  ComPtr<IDebugPendingBreakpoint2> Break(const std::u16string& file, DWORD line) {
    // The caller gets a reference of its own. A test that checks for leftover objects must drop it
    // on the engine thread before the session ends.
    ComPtr<IDebugPendingBreakpoint2> pending;
    On([&] {
      auto request = kx::com::Make<TestBreakpointRequest>(file, line);
      EXPECT_EQ(S_OK, engine->CreatePendingBreakpoint(request.Get(), pending.Put()));
      EXPECT_EQ(S_OK, pending->Bind());
    });
    return pending;
  }
};

TEST(EngineTest, AttachSendsTheFourStartEventsInOrder) {
  Session s;
  auto events = s.debugger->Events();
  // This asserts exactly four names, which also makes the indexing up to events[3] below valid.
  ASSERT_THAT(s.debugger->Names(),
              ElementsAre("EngineCreate", "ProgramCreate", "LoadComplete", "EntryPoint"));
  struct Expect {
    DWORD attributes;
    bool program, thread;
  } expected[] = {{0, false, false}, {0, true, false}, {3, true, true}, {3, true, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(events[i].name);
    EXPECT_EQ(expected[i].attributes, events[i].attributes);
    EXPECT_TRUE(events[i].hasEngine);
    EXPECT_EQ(expected[i].program, events[i].hasProgram);
    EXPECT_EQ(expected[i].thread, events[i].hasThread);
  }
  ASSERT_TRUE(s.engine);
  // The program id is the debugger's own.
  GUID id{};
  EXPECT_EQ(S_OK, s.On([&] { return s.program->GetProgramId(&id); }));
  // The engine makes no id of its own: it reports the one taken from the debugger's program at
  // attach.
  EXPECT_EQ(TestDebuggerProgram::kId, id);
}

TEST(EngineTest, ProgramNodeDescribesHostAndEngine) {
  Session s;
  s.On([&] {
    IDebugProgramNode2* node = s.host->node();
    Bstr name, host, engineName;
    EXPECT_EQ(S_OK, node->GetProgramName(name.Put()));
    EXPECT_EQ(u"/w/main.py", name.View());
    EXPECT_EQ(S_OK, s.program->GetName(name.Put()));
    EXPECT_EQ(u"/w/main.py", name.View());
    EXPECT_EQ(S_OK, node->GetHostName(GHN_FRIENDLY_NAME, host.Put()));
    EXPECT_EQ(u"Python Debugger", host.View());
    GUID engine{};
    EXPECT_EQ(S_OK, node->GetEngineInfo(engineName.Put(), &engine));
    EXPECT_EQ(u"Kestrix DE", engineName.View());
    EXPECT_EQ(debughost::CLSID_Engine, engine);
    AD_PROCESS_ID pid{};
    EXPECT_EQ(S_OK, node->GetHostPid(&pid));
    EXPECT_EQ(AD_PROCESS_ID_SYSTEM, pid.ProcessIdType);
    // The engine host runs on a thread of the test process, so the process id it reports is the
    // test's own.
    EXPECT_EQ(static_cast<DWORD>(getpid()), pid.ProcessId.dwProcessId);
    EXPECT_EQ(E_NOTIMPL, node->GetHostMachineName(host.Put()));
    ComPtr<IDebugProperty2> property;
    EXPECT_EQ(S_OK, s.program->GetDebugProperty(property.Put()));
    // S_OK comes with a null property, so a caller has to check the pointer as well as the result.
    EXPECT_FALSE(property);
  });
}

TEST(EngineTest, StepsAndBreakpointsEndInTheirEventsAndTheEndInTwoDestroyEvents) {
  Session s([](FakeInterp& f) {
    f.stops = {{"/w/main.py", u"<module>", 1}, {"/w/util.py", u"helper", 4}};
  });
  auto pending = s.Break(u"/w/util.py", 4);
  // The mark is the number of events so far. Waiting from it keeps an earlier event of the same
  // name from being taken for the new one.
  std::size_t mark = s.debugger->Events().size();

  EXPECT_EQ(S_OK, s.On([&] { return s.program->Step(s.thread.Get(), STEP_OVER, STEP_LINE); }));
  // Step only starts the movement. Its S_OK says nothing about arrival, which the StepComplete
  // event reports.
  ASSERT_TRUE(s.debugger->WaitFor("StepComplete", mark));
  auto events = s.debugger->Events();
  EXPECT_EQ(3u, events.back().attributes);
  EXPECT_TRUE(events.back().hasThread);

  mark = events.size();
  EXPECT_EQ(S_OK, s.On([&] { return s.program->Continue(s.thread.Get()); }));
  ASSERT_TRUE(s.debugger->WaitFor("Breakpoint", mark));
  // The event names the bound breakpoint of that line.
  s.On([&] {
    ComPtr<IDebugBreakpointEvent2> hit;
    // The last event is the hit, because the program stands still there and sends nothing more
    // until it is resumed.
    ASSERT_EQ(S_OK, s.debugger->Events().back().event->QueryInterface(KX_IID_PPV_ARGS(hit.Put())));
    ComPtr<IEnumDebugBoundBreakpoints2> list, own;
    ASSERT_EQ(S_OK, hit->EnumBreakpoints(list.Put()));
    ASSERT_EQ(S_OK, pending->EnumBoundBreakpoints(own.Put()));
    ComPtr<IDebugBoundBreakpoint2> a, b;
    ULONG n = 0;
    EXPECT_EQ(S_OK, list->Next(1, a.Put(), &n));
    EXPECT_EQ(S_OK, own->Next(1, b.Put(), &n));
    // The hit must carry the same bound object that the pending breakpoint lists, since the
    // debugger recognises its breakpoint by identity.
    EXPECT_EQ(a.Get(), b.Get());
  });

  mark = s.debugger->Events().size();
  EXPECT_EQ(S_OK, s.On([&] { return s.program->Execute(); }));
  ASSERT_TRUE(s.debugger->WaitFor("ProgramDestroy", mark));
  events = s.debugger->Events();
  // Exactly two events follow: the thread's end at mark and the program's end at mark + 1. The
  // count is asserted before either is indexed.
  ASSERT_EQ(mark + 2, events.size());
  EXPECT_EQ("ThreadDestroy", events[mark].name);
  EXPECT_TRUE(events[mark].hasThread);
  EXPECT_FALSE(events[mark + 1].hasThread);
  EXPECT_EQ(0u, events[mark].attributes);
  s.On([&] {
    ComPtr<IDebugThreadDestroyEvent2> td;
    events[mark].event->QueryInterface(KX_IID_PPV_ARGS(td.Put()));
    // 99 shows whether the call writes at all: a zero afterwards can only come from the event.
    DWORD code = 99;
    td->GetExitCode(&code);
    EXPECT_EQ(0u, code);
  });
  s.On([] {});  // the resume handler has finished
  EXPECT_TRUE(s.host->removed());
  EXPECT_TRUE(s.host->ShutdownSignalled());
  // The step over is passed to the session as request 2. Request 4 is none of the step kinds'
  // numbers and comes from the plain running on. Contains is used because the list also holds the
  // breakpoint calls.
  EXPECT_THAT(s.fake->Calls(), ::testing::Contains("Resume 2"));
  EXPECT_THAT(s.fake->Calls(), ::testing::Contains("Resume 4"));
}

TEST(EngineTest, StepKindsMapToResumeRequestsAndBackwardsIsRefused) {
  Session s([](FakeInterp& f) {
    // One stop for each of the three step kinds. The backward step should use none of them.
    f.stops = {{"/w/main.py", u"", 1}, {"/w/main.py", u"", 2}, {"/w/main.py", u"", 3}};
  });
  EXPECT_EQ(E_FAIL, s.On([&] { return s.program->Step(s.thread.Get(), STEP_BACKWARDS, STEP_LINE); }));
  for (STEPKIND kind : {STEP_INTO, STEP_OVER, STEP_OUT}) {
    std::size_t mark = s.debugger->Events().size();
    EXPECT_EQ(S_OK, s.On([&] { return s.program->Step(s.thread.Get(), kind, STEP_STATEMENT); }));
    // The program has to be standing again before the next step is asked for, so each round waits
    // for its own completion.
    ASSERT_TRUE(s.debugger->WaitFor("StepComplete", mark));
  }
  // The full list is compared: into, over and out give 1, 2 and 3, and the refused backward step
  // has left no call at all.
  EXPECT_THAT(s.fake->Calls(), ElementsAre("Resume 1", "Resume 2", "Resume 3"));
}

TEST(EngineTest, TerminateEndsTheSessionAndLaterContinueIsRefused) {
  Session s;
  std::size_t mark = s.debugger->Events().size();
  EXPECT_EQ(S_OK, s.On([&] { return s.program->Terminate(); }));
  // Terminate goes to the session as a single EndSession, with no resume.
  EXPECT_THAT(s.fake->Calls(), ElementsAre("EndSession"));
  GUID id;
  // From here the program no longer answers for itself: both its id and Continue give E_FAIL.
  EXPECT_EQ(E_FAIL, s.On([&] { return s.program->GetProgramId(&id); }));
  EXPECT_EQ(E_FAIL, s.On([&] { return s.program->Continue(s.thread.Get()); }));
  EXPECT_EQ(mark, s.debugger->Events().size());  // Terminate sends nothing itself
  // Execute still resumes, and the resume finds the program ended.
  EXPECT_EQ(S_OK, s.On([&] { return s.program->Execute(); }));
  ASSERT_TRUE(s.debugger->WaitFor("ProgramDestroy", mark));
  EXPECT_THAT(s.debugger->Names(), ::testing::Contains("ThreadDestroy"));
}

TEST(EngineTest, BreakpointOnTheFirstLineIsReportedWithoutResuming) {
  Session s([](FakeInterp& f) { f.stops = {{"/w/main.py", u"", 5}}; });
  s.Break(u"/w/main.py", 0);
  std::size_t mark = s.debugger->Events().size();
  EXPECT_EQ(S_OK, s.On([&] { return s.program->Execute(); }));
  ASSERT_TRUE(s.debugger->WaitFor("Breakpoint", mark));
  EXPECT_THAT(s.fake->Calls(), ::testing::Not(::testing::Contains(::testing::StartsWith("Resume"))));
}

// However the session ends, once the debugger lets go no engine object is left: the
// end breaks every circle among program, engine, breakpoints, session and callback.
TEST(EngineTest, TheEndLeavesNoEngineObjectAlive) {
  for (bool programEnds : {true, false}) {
    SCOPED_TRACE(programEnds ? "the program ends" : "the host stops first");
    // The count is compared with its value before the session, not with zero, so objects that were
    // alive already do not matter.
    const long before = debughost::HostObjectLock::Count();
    {
      // The session lives in an inner scope, so its destructor has finished when the count is read
      // again.
      Session s([](FakeInterp& f) { f.stops = {{"/w/util.py", u"helper", 4}}; });
      auto pending = s.Break(u"/w/util.py", 4);  // kept, never deleted
      std::size_t mark = s.debugger->Events().size();
      // The first Execute stops at the breakpoint. Only the second, with no stop left, brings the
      // program to its end, so the other case leaves the host to stop while the program is still
      // standing.
      EXPECT_EQ(S_OK, s.On([&] { return s.program->Execute(); }));
      ASSERT_TRUE(s.debugger->WaitFor("Breakpoint", mark));
      if (programEnds) {
        mark = s.debugger->Events().size();
        EXPECT_EQ(S_OK, s.On([&] { return s.program->Execute(); }));
        ASSERT_TRUE(s.debugger->WaitFor("ProgramDestroy", mark));
        s.On([] {});  // the resume handler has finished
      }
      // Without this the breakpoint would be released on the test thread at the end of the scope.
      s.On([&] { pending.Reset(); });
    }
    EXPECT_EQ(before, debughost::HostObjectLock::Count());
  }
}

TEST(EngineTest, TheOnlyThreadIsTheProgramItself) {
  Session s;
  s.On([&] {
    ComPtr<IEnumDebugThreads2> threads;
    ASSERT_EQ(S_OK, s.program->EnumThreads(threads.Put()));
    ULONG count = 0;
    EXPECT_EQ(S_OK, threads->GetCount(&count));
    EXPECT_EQ(1u, count);
    IDebugThread2* got[2] = {};
    ULONG fetched = 0;
    // Two threads are asked for and one exists: the enumerator hands out what it has, sets the
    // count to 1 and answers S_FALSE.
    EXPECT_EQ(S_FALSE, threads->Next(2, got, &fetched));
    ASSERT_EQ(1u, fetched);
    ComPtr<IDebugThread2> thread;
    // The array holds plain pointers whose references belong to the caller. Attach takes this one
    // over so that it is released.
    thread.Attach(got[0]);
    ComPtr<IDebugProgram2> program;
    EXPECT_EQ(S_OK, thread->GetProgram(program.Put()));
    // Two interface pointers to one COM object may differ in value, so identity is compared and
    // not the pointers.
    EXPECT_TRUE(kx::com::SameObject(program.Get(), s.program.Get()));
    EXPECT_EQ(E_NOTIMPL, threads->Clone(nullptr));
    // Next has already used up the single entry, so skipping fails here and works again after
    // Reset.
    EXPECT_EQ(S_FALSE, threads->Skip(1));
    EXPECT_EQ(S_OK, threads->Reset());
    EXPECT_EQ(S_OK, threads->Skip(1));
  });
  DWORD a = 0, b = 0;
  // The id is asked for twice because it has to stay the same between calls.
  s.On([&] { s.thread->GetThreadId(&a); });
  s.On([&] { s.thread->GetThreadId(&b); });
  EXPECT_EQ(s.host->engineThread(), a);
  EXPECT_EQ(a, b);
  THREADPROPERTIES props;
  // The fill makes untouched members visible. dwFields must be overwritten, and bstrName must come
  // back null, or a caller would free a pointer that was never set.
  std::memset(&props, 0xAB, sizeof props);
  // The name is asked for as well but not given. dwFields then names the id alone.
  s.On([&] { s.thread->GetThreadProperties(TPF_ID | TPF_NAME, &props); });
  EXPECT_EQ(static_cast<DWORD>(TPF_ID), props.dwFields);
  EXPECT_EQ(a, props.dwThreadId);
  EXPECT_EQ(nullptr, props.bstrName);
}

TEST(EngineTest, EngineWithoutProgramMakesNoBreakpoints) {
  // This engine is made directly, without a host or an attach, so it has no program to give a
  // breakpoint to.
  auto engine = kx::com::Make<debughost::CEngine>();
  auto request = kx::com::Make<TestBreakpointRequest>(u"/w/a.py", 1);
  ComPtr<IDebugPendingBreakpoint2> pending;
  EXPECT_EQ(E_UNEXPECTED, engine->CreatePendingBreakpoint(request.Get(), pending.Put()));
  EXPECT_FALSE(pending);
  GUID id;
  // The null check comes before the answer that the id is not implemented, so the two calls give
  // different errors.
  EXPECT_EQ(E_INVALIDARG, engine->GetEngineId(nullptr));
  EXPECT_EQ(E_NOTIMPL, engine->GetEngineId(&id));
  EXPECT_EQ(E_NOTIMPL, engine->CauseBreak());
}

TEST(EngineTest, FailedSessionStartPublishesNothing) {
  // A failing factory must not throw out of the host. The host still stands, but there is no node
  // for a debugger to attach to.
  EngineHost host([](IInterp**) { return E_FAIL; });
  EXPECT_EQ(nullptr, host.node());
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

// The host's two threads as a whole: the program's end sets the shutdown event, the
// engine thread wakes the main thread, and the server returns 0.
TEST(HostServerTest, ProgramEndShutsTheServerDown) {
  auto fake = kx::com::Make<FakeInterp>();
  auto debugger = kx::com::Make<TestEventCallback>();
  std::mutex mutex;
  ComPtr<IDebugProgramNode2> node;
  win::ThreadId engineThread = 0;
  win::Event published = win::Event::Create(win::EventReset::Manual);
  // The sink is called on the engine thread. It keeps the node and that thread's id, and only then
  // sets the event, so both are ready once the wait below succeeds.
  debughost::mdm::SetProgramNodeSink({[&](IDebugProgramNode2* n) {
                                        std::lock_guard lock(mutex);
                                        node = n;
                                        engineThread = win::CurrentThreadId();
                                        published.Set();
                                      },
                                      {}});
  // RunServer is expected to return 0, so -1 shows a server that never stored its result.
  int exitCode = -1;
  win::Thread server([&] { exitCode = debughost::RunServer(Give(fake)); });
  ASSERT_TRUE(published.Wait(60000));
  // The node came from the engine thread, so attaching, running and releasing are all done there.
  win::SendCall(engineThread, [&] {
    auto debuggerProgram = kx::com::Make<TestDebuggerProgram>();
    EXPECT_EQ(S_OK, node->Attach(debuggerProgram.Get(), debugger.Get(), ATTACH_REASON_LAUNCH));
    ComPtr<IDebugProgram2> program;
    node->QueryInterface(KX_IID_PPV_ARGS(program.Put()));
    EXPECT_EQ(S_OK, program->Execute());  // no stops scripted: the program ends
    // The node is dropped here because the engine thread is gone once the server returns.
    node.Reset();
  });
  // The exit code is written by the server thread, so it may be read only after this wait.
  ASSERT_TRUE(server.Wait(60000));
  EXPECT_EQ(0, exitCode);
  EXPECT_THAT(debugger->Names(), ::testing::Contains("ProgramDestroy"));
  // The sink refers to this test's local variables and must not outlive them.
  debughost::mdm::SetProgramNodeSink({});
}

}  // namespace
}  // namespace kxtest
