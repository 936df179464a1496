// Real debug sessions: the engine objects over the real session, the requester and
// kxcall.py running a python3 fixture, driven by the test debugger.
#include <dlfcn.h>

#include <filesystem>

#include <gmock/gmock.h>

#include "common/text.h"
#include "debughost/engine/enumerators.h"
#include "platform/com/activation.h"
#include "tests/debugengine/test_debugger.h"
#include "tests/support/test_env.h"

namespace kxtest {
namespace {

using kx::com::Bstr;
using kx::com::BstrView;
using ::testing::ElementsAre;

// Fixture lines, 0-based as the debugger counts them.
constexpr DWORD kUtilBodyLine = 1;   // y = x * 2
constexpr DWORD kUtilReturnLine = 2; // return y
constexpr DWORD kMainPrintLine = 12; // print(result)

// Loads the requester library and runs its registration before a session needs it. RTLD_NOW
// resolves all symbols at load time, so a missing one fails here with dlerror's text. The handle
// is not closed, which keeps the registered code mapped.
void RegisterRequester() {
  void* lib = dlopen((LibDir() / "libkxrequester.so").c_str(), RTLD_NOW);
  ASSERT_NE(nullptr, lib) << dlerror();
  auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(lib, "DllRegisterServer"));
  ASSERT_NE(nullptr, reg);
  ASSERT_EQ(S_OK, reg());
}

// A complete session on a private copy of the fixture, attached and waiting at its entry point
// once constructed. The engine objects it holds belong to the engine thread, so the helpers reach
// them through On.
struct RealSession {
  std::filesystem::path dir;
  std::string script, util;
  std::unique_ptr<EngineHost> host;
  ComPtr<TestEventCallback> debugger = kx::com::Make<TestEventCallback>();
  ComPtr<IDebugProgram2> program;
  ComPtr<IDebugThread2> thread;
  ComPtr<IDebugEngine2> engine;

  template <class F>
  auto On(F&& f) {
    // The call returns f's own result, so it waits for f to finish; that is why the lambdas below
    // may capture locals by reference.
    return host->OnEngine(std::forward<F>(f));
  }

  RealSession() {
    RegisterRequester();
    // The canonical path makes script and util directly comparable with the file paths that appear
    // in the stack text.
    dir = std::filesystem::canonical(MakeTempDir("fixture"));
    for (const char* f : {"main.py", "util.py"})
      WriteFile(dir / f, ReadFile(SourceDir() / "tests/debugengine/fixtures" / f));
    script = (dir / "main.py").string();
    util = (dir / "util.py").string();
    // The launch text: one token a line, optional ones a single blank; the listener
    // port left to the session.
    const std::string hostPath = (BinDir() / "kxdebughost").string();
    // Position gives a token its meaning, so an unused one still needs its blank line; dropping
    // one would shift the tokens after it.
    const std::string commandLine = hostPath + "\n" + dir.string() + "\n/usr/bin/python3\n \n\"" +
                                    script + "\" \n \n \n \n \nhide\nDebugRemote=0\n \n";
    // The factory runs later, on the engine thread, so it captures the strings by value.
    host = std::make_unique<EngineHost>([commandLine, hostPath](IInterp** s) {
      ComPtr<IInterp> session;
      HRESULT hr = CreateInterp(commandLine, hostPath, session.Put());
      // The session is started only if it was created. On failure the ComPtr releases it and the
      // output stays untouched; on success Detach passes the one reference to the caller.
      if (SUCCEEDED(hr)) hr = session->StartSession();
      if (FAILED(hr)) return hr;
      *s = session.Detach();
      return S_OK;
    });
    EXPECT_TRUE(host->node());
    // Without a node the remaining members stay null, so tests must check node() before using
    // them.
    if (!host->node()) return;
    // Attach comes before engine(), which finds the engine inside the EngineCreate event that
    // attaching produces.
    EXPECT_EQ(S_OK, host->Attach(debugger.Get()));
    program = host->program();
    thread = host->thread();
    engine = host->engine(debugger.Get());
  }
  ~RealSession() {
    if (!host->node()) return;
    // The program is ended and the references are dropped on the engine thread while its loop
    // still runs; host.reset() afterwards stops that loop.
    host->OnEngine([&] {
      program->Terminate();
      program.Reset();
      thread.Reset();
      engine.Reset();
    });
    host.reset();
  }
  ComPtr<IDebugPendingBreakpoint2> Break(const std::string& file, DWORD line) {
    ComPtr<IDebugPendingBreakpoint2> pending;
    On([&] {
      auto request = kx::com::Make<TestBreakpointRequest>(kx::AnsiToWide(file), line);
      EXPECT_EQ(S_OK, engine->CreatePendingBreakpoint(request.Get(), pending.Put()));
      EXPECT_EQ(S_OK, pending->Bind());
    });
    return pending;
  }
  // Runs a resume and waits for the event it ends in.
  std::string Resume(std::function<HRESULT()> call) {
    // The count is taken before the call, because the ending event may arrive before the call has
    // returned. Events()[mark] is then the first event this resume caused, whatever came before.
    std::size_t mark = debugger->Events().size();
    EXPECT_EQ(S_OK, On(call));
    EXPECT_TRUE(debugger->WaitForCount(mark + 1));
    return debugger->Events()[mark].name;
  }
  std::vector<std::string> StackText() {
    std::vector<std::string> out;
    On([&] {
      ComPtr<IEnumDebugFrameInfo2> frames;
      ASSERT_EQ(S_OK, thread->EnumFrameInfo(FIF_FUNCNAME | FIF_FUNCNAME_LINES | FIF_FUNCNAME_MODULE,
                                            10, frames.Put()));
      FRAMEINFO info{};
      // The record is reused, so its strings are released before the next call to Next overwrites
      // them.
      while (frames->Next(1, &info, nullptr) == S_OK) {
        out.push_back(kx::WideToAnsi(BstrView(info.m_bstrFuncName)));
        debughost::ClearRecord(&info);
      }
    });
    return out;
  }
  ComPtr<IDebugStackFrame2> Frame(ULONG level) {
    ComPtr<IDebugStackFrame2> frame;
    On([&] {
      ComPtr<IEnumDebugFrameInfo2> frames;
      thread->EnumFrameInfo(FIF_FRAME, 10, frames.Put());
      // Level 0 is the innermost frame; skipping that many entries leaves the wanted one next.
      frames->Skip(level);
      FRAMEINFO info{};
      // The assignment takes a reference of its own, so the frame survives the ClearRecord that
      // follows.
      if (frames->Next(1, &info, nullptr) == S_OK) frame = info.m_pFrame;
      debughost::ClearRecord(&info);
    });
    return frame;
  }
  // name -> value of the children of a property.
  std::map<std::string, std::string> Children(IDebugProperty2* p, DWORD radix,
                                              std::map<std::string, ComPtr<IDebugProperty2>>* props = nullptr) {
    std::map<std::string, std::string> out;
    On([&] {
      ComPtr<IEnumDebugPropertyInfo2> list;
      // Both an empty list and a failure leave the map empty.
      if (p->EnumChildren(DEBUGPROP_INFO_ALL, radix, GUID_NULL, 0, nullptr, 0, list.Put()) != S_OK) return;
      DEBUG_PROPERTY_INFO info{};
      while (list->Next(1, &info, nullptr) == S_OK) {
        std::string name = kx::WideToAnsi(BstrView(info.bstrName));
        out[name] = kx::WideToAnsi(BstrView(info.bstrValue));
        // Only expandable entries carry a property, so a name missing from props is a leaf. The
        // map holds its own reference past ClearRecord.
        if (props && info.pProperty) (*props)[name] = info.pProperty;
        debughost::ClearRecord(&info);
      }
    });
    return out;
  }
  ComPtr<IDebugProperty2> Evaluate(IDebugStackFrame2* frame, const char16_t* text) {
    ComPtr<IDebugProperty2> result;
    On([&] {
      ComPtr<IDebugExpressionContext2> context;
      ComPtr<IDebugExpression2> expression;
      frame->GetExpressionContext(context.Put());
      context->ParseText(text, 0, 10, expression.Put(), nullptr, nullptr);
      expression->EvaluateSync(0, 0, nullptr, result.Put());
    });
    return result;
  }
  std::string Value(IDebugProperty2* p, DWORD radix = 10) {
    std::string value;
    On([&] {
      DEBUG_PROPERTY_INFO info{};
      p->GetPropertyInfo(DEBUGPROP_INFO_VALUE, radix, 0, nullptr, 0, &info);
      value = kx::WideToAnsi(BstrView(info.bstrValue));
      debughost::ClearRecord(&info);
    });
    return value;
  }
};

TEST(SessionE2ETest, BreakpointsStepsStackLocalsEvaluationAndTheEnd) {
  RealSession s;
  ASSERT_TRUE(s.host->node());
  // The names are read without waiting: all four startup events must have arrived by the time
  // Attach returned.
  ASSERT_THAT(s.debugger->Names(),
              ElementsAre("EngineCreate", "ProgramCreate", "LoadComplete", "EntryPoint"));

  auto inUtil = s.Break(s.util, kUtilBodyLine);
  s.On([&] {
    ComPtr<IEnumDebugBoundBreakpoints2> list;
    ComPtr<IDebugBoundBreakpoint2> bound;
    ASSERT_EQ(S_OK, inUtil->EnumBoundBreakpoints(list.Put()));
    list->Next(1, bound.Put(), nullptr);
    BP_STATE state{};
    bound->GetState(&state);
    EXPECT_EQ(BPS_ENABLED, state);  // the service took the line
  });
  EXPECT_EQ("BreakpointBound", s.debugger->Names().back());

  // The breakpoint was set while the program was still held at its entry, so the first call into
  // util.py is caught.
  ASSERT_EQ("Breakpoint", s.Resume([&] { return s.program->Execute(); }));
  auto stack = s.StackText();
  ASSERT_GE(stack.size(), 3u);
  EXPECT_EQ("In double; Line 2; File util.py (" + s.util + ")", stack[0]);
  EXPECT_EQ("In compute; Line 7; File main.py (" + s.script + ")", stack[1]);
  EXPECT_EQ("In <module>; Line 12; File main.py (" + s.script + ")", stack[2]);

  auto top = s.Frame(0);
  ComPtr<IDebugProperty2> locals;
  s.On([&] { top->GetDebugProperty(locals.Put()); });
  EXPECT_EQ("0", s.Children(locals.Get(), 10)["x"]);
  auto sum = s.Evaluate(top.Get(), u"x + 255");
  // x is 0 in this call, so the sum is 255, and the same property read with radix 16 gives 0xff.
  EXPECT_EQ("255", s.Value(sum.Get()));
  EXPECT_EQ("0xff", s.Value(sum.Get(), 16));
  // A Python error is no failed call: the property exists and its value holds the exception text.
  auto broken = s.Evaluate(top.Get(), u"no_such_name");
  EXPECT_THAT(s.Value(broken.Get()), ::testing::HasSubstr("NameError"));

  ASSERT_EQ("StepComplete", s.Resume([&] { return s.program->Step(s.thread.Get(), STEP_OVER, STEP_LINE); }));
  EXPECT_EQ("In double; Line 3; File util.py (" + s.util + ")", s.StackText()[0]);
  (void)kUtilReturnLine;

  // Leave util.py, stop at the print with the whole result at hand.
  s.On([&] { inUtil->Delete(); });
  // The returned breakpoint is dropped at once and still fires below, so a caller need not hold it
  // to keep it set.
  s.Break(s.script, kMainPrintLine);
  ASSERT_EQ("Breakpoint", s.Resume([&] { return s.program->Continue(s.thread.Get()); }));
  auto module = s.Frame(0);
  // At module level the frame's own property lists the module's variables, so result and data are
  // found there.
  ComPtr<IDebugProperty2> globals;
  s.On([&] { module->GetDebugProperty(globals.Put()); });
  std::map<std::string, ComPtr<IDebugProperty2>> props;
  auto names = s.Children(globals.Get(), 10, &props);
  EXPECT_EQ("6", names["result"]);
  ASSERT_TRUE(props.count("data"));
  std::map<std::string, ComPtr<IDebugProperty2>> level1;
  auto items = s.Children(props["data"].Get(), 10, &level1);
  EXPECT_EQ("3", items["'b'"]);
  ASSERT_TRUE(level1.count("'a'"));
  auto inner = s.Children(level1["'a'"].Get(), 10);
  EXPECT_EQ(2u, inner.size());
  // The list must have two elements, one with value 2; the wildcard leaves the name of that child
  // open.
  EXPECT_THAT(inner, ::testing::Contains(::testing::Pair(::testing::_, "2")));

  // Assignment really changes the program's variable.
  auto result = s.Evaluate(module.Get(), u"result");
  EXPECT_EQ(S_OK, s.On([&] { return result->SetValueAsString(u"99", 10, 0); }));
  // Evaluated afresh, because the earlier property was made before the assignment and would not
  // prove that the program's variable changed.
  EXPECT_EQ("99", s.Value(s.Evaluate(module.Get(), u"result").Get()));

  std::size_t mark = s.debugger->Events().size();
  EXPECT_EQ(S_OK, s.On([&] { return s.program->Continue(s.thread.Get()); }));
  ASSERT_TRUE(s.debugger->WaitFor("ProgramDestroy", mark));
  auto events = s.debugger->Names();
  // The thread goes first, as the very first event after the last resume; ProgramDestroy follows
  // it.
  EXPECT_EQ("ThreadDestroy", events[mark]);
  // An empty call can run only once the engine thread is free again, so removed() is read after
  // the node's removal and not in the middle of it.
  s.On([] {});  // the resume handler has finished
  EXPECT_TRUE(s.host->removed());
}

TEST(SessionE2ETest, TerminateEndsPythonAndContinueIsRefused) {
  RealSession s;
  ASSERT_TRUE(s.host->node());
  std::size_t mark = s.debugger->Events().size();
  EXPECT_EQ(S_OK, s.On([&] { return s.program->Terminate(); }));
  // After termination, continuing and stepping are refused with E_FAIL, while Execute below still
  // returns S_OK.
  EXPECT_EQ(E_FAIL, s.On([&] { return s.program->Continue(s.thread.Get()); }));
  EXPECT_EQ(E_FAIL, s.On([&] { return s.program->Step(s.thread.Get(), STEP_BACKWARDS, STEP_LINE); }));
  EXPECT_EQ(S_OK, s.On([&] { return s.program->Execute(); }));
  // The calls above do not wait for the end, so the test does; on a timeout the recorded names are
  // printed.
  ASSERT_TRUE(s.debugger->WaitFor("ProgramDestroy", mark)) << ::testing::PrintToString(s.debugger->Names());
  EXPECT_THAT(s.debugger->Names(), ::testing::Contains("ThreadDestroy"));
}

}  // namespace
}  // namespace kxtest
