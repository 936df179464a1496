/*
 * Serves a debugger's DAP requests by driving the engine through its COM interfaces, and turns
 * engine events into DAP events. The reader thread asks AnswerWhileRunning first; what that leaves
 * is posted to the engine thread, where Handle finds the table entry, checks the state it needs
 * and calls the handler. Attach must succeed before most requests are accepted, as it obtains the
 * program and thread they act on. A resume sets running_, a stop reported through OnEvent sets
 * stopped_, and the program's destroy event sets ended_ and shuts the connection down.
 */
#include "debughost/dap/dap_session.h"
#include "debughost/dap/arguments.h"
#include "debughost/dap/wire/endpoint.h"

#include <cstdio>
#include <unordered_map>

#include "common/text.h"
#include "requester/irequester_ex.h"
#include "debughost/session/call_trace.h"
#include "platform/com/bstr.h"
#include "platform/win/message_queue.h"

namespace debughost::dap {

using kx::com::ComPtr;

namespace {

// The debugger's program id, reported to the engine in Attach.
constexpr GUID kDebuggerProgramId = kx::com::Guid("5E0C2E7B-6B0B-4C52-9D2A-3C8C0F6A4D21");


// Prefix, eight digits and the terminator take 11 of the 16 characters. E_FAIL gives 0x80004005.
std::string HexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

DapSession::DapSession(std::shared_ptr<kx::dap::Connection> connection, IDebugProgramNode2* node)
    : connection_(std::move(connection)), node_(node) {}

DapSession::~DapSession() = default;

namespace {

// What a request needs before its handler runs; the dispatcher checks it.
enum class Needs { Nothing, Attached, Stopped };

struct RequestEntry {
  const char* command;
  DapSession::Handler handler;
  Needs needs;
};

// Every request the session serves, once. A request that needs the program stopped
// is refused at once while it runs; the others are served then too (the engine
// thread serves posted requests while the program runs).
const RequestEntry kRequests[] = {
    {"initialize", &DapSession::Initialize, Needs::Nothing},
    {"attach", &DapSession::Attach, Needs::Nothing},
    {"setBreakpoints", &DapSession::SetBreakpoints, Needs::Attached},
    {"setExceptionBreakpoints", &DapSession::SetExceptionBreakpoints, Needs::Attached},
    {"configurationDone", &DapSession::ConfigurationDone, Needs::Attached},
    {"threads", &DapSession::Threads, Needs::Attached},
    {"pause", &DapSession::Pause, Needs::Attached},
    {"stackTrace", &DapSession::StackTrace, Needs::Stopped},
    {"scopes", &DapSession::Scopes, Needs::Stopped},
    {"variables", &DapSession::Variables, Needs::Stopped},
    {"evaluate", &DapSession::Evaluate, Needs::Stopped},
    {"setVariable", &DapSession::SetVariable, Needs::Stopped},
    {"continue", &DapSession::Continue, Needs::Stopped},
    {"next", &DapSession::Next, Needs::Stopped},
    {"stepIn", &DapSession::StepIn, Needs::Stopped},
    {"stepOut", &DapSession::StepOut, Needs::Stopped},
    {"terminate", &DapSession::Terminate, Needs::Nothing},
    {"disconnect", &DapSession::Disconnect, Needs::Nothing},
};

// The result points into the static table, so it stays valid; null means the command is not
// served.
const RequestEntry* FindRequest(std::string_view command) {
  for (const RequestEntry& e : kRequests)
    if (command == e.command) return &e;
  return nullptr;
}

// Shared by RequireStopped and AnswerWhileRunning, so a refusal reads the same whichever thread
// gives it.
constexpr char kRunningText[] =
    "The program is running; it can be inspected or stepped only while stopped.";

}  // namespace

bool DapSession::Serves(std::string_view command) { return FindRequest(command) != nullptr; }

std::string DapSession::NotServedText(std::string_view command) {
  if (command == "launch")
    return "The debug host is attached, not launched: send attach.";
  return "The Kestrix engine does not support the '" + std::string(command) + "' request.";
}

void DapSession::Handle(const Json& request) {
  // This check stands outside the try block below. It has to come first because the Argument calls
  // for command and arguments are outside it too, and would throw on a field of the wrong type.
  if (std::string error = MessageError(request); !error.empty()) {
    Fail(EchoableRequest(request), error);
    return;
  }
  const std::string command = Argument(TextArgument, request, "command");
  TraceScope trace("dap", command);
  const RequestEntry* entry = FindRequest(command);
  if (!entry) {
    Fail(request, NotServedText(command));
    return;
  }
  // The state is tested here, on the engine thread, even if the reader thread let the request
  // through: the program may have stopped, resumed or ended while the request waited in the queue.
  if (entry->needs == Needs::Attached && !RequireAttached(request)) return;
  if (entry->needs == Needs::Stopped && !RequireStopped(request)) return;
  static const Json kNoArguments = Json::object();
  // A request without arguments gives null here; the handler then gets the shared empty object and
  // can search it without a test.
  const Json* args = Argument(ObjectArgument, request, "arguments");
  try {
    (this->*(entry->handler))(request, args ? *args : kNoArguments);
  } catch (const ArgumentError& e) {
    Fail(request, std::string("Bad '") + command + "' request: " + e.what());
  } catch (const std::exception& e) {
    Fail(request, std::string("Bad '") + command + "' request: " + e.what());
  }
}

// Runs on the reader thread, so it must not wait for the engine. True means the request has been
// answered; false means the caller still has to post it to the engine thread.
bool DapSession::AnswerWhileRunning(const Json& request) {
  if (!running_ || !MessageError(request).empty()) return false;
  const std::string command = Argument(TextArgument, request, "command");
  if (command == "threads") {
    // The lock covers both the null test and the write, so the prepared body cannot be replaced
    // halfway by code that takes the same lock. While no body exists, the engine thread answers.
    std::lock_guard lock(threadsMutex_);
    if (threadsBody_.is_null()) return false;
    connection_->Write(kx::dap::MakeResponse(request, threadsBody_));
    return true;
  }
  const RequestEntry* entry = FindRequest(command);
  if (entry && entry->needs == Needs::Stopped) {
    connection_->Write(kx::dap::MakeErrorResponse(request, kRunningText));
    return true;
  }
  return false;
}

// The connection is shut down even when the program had ended already, which makes a repeated call
// harmless to the program.
void DapSession::PeerGone() {
  if (!ended_) EndProgram();
  connection_->Shutdown();
}

// ---- messages ---------------------------------------------------------------------

void DapSession::Reply(const Json& request, Json body) {
  connection_->Write(kx::dap::MakeResponse(request, std::move(body)));
}

void DapSession::ReplyText(const Json& request, std::string_view body) {
  Json envelope = kx::dap::MakeResponse(request);
  // The body arrives as text and is joined to the envelope by WriteWithBody; leaving the
  // envelope's own body in place could give the response two.
  envelope.erase("body");
  connection_->WriteWithBody(envelope, body);
}

void DapSession::Fail(const Json& request, const std::string& message) {
  connection_->Write(kx::dap::MakeErrorResponse(request, message));
}

void DapSession::Emit(const std::string& event, Json body) {
  TraceScope trace("event", event);
  connection_->Write(kx::dap::MakeEvent(event, std::move(body)));
}

bool DapSession::RequireAttached(const Json& request) {
  // Tested before attached_, which the destroy event leaves set: a late request is told that the
  // program ended, not that it may go on.
  if (ended_) {
    Fail(request, "The program has ended.");
    return false;
  }
  if (!attached_) {
    Fail(request, "Not attached to the program yet: send attach first.");
    return false;
  }
  return true;
}

bool DapSession::RequireStopped(const Json& request) {
  if (!RequireAttached(request)) return false;
  if (!stopped_) {
    Fail(request, kRunningText);
    return false;
  }
  return true;
}

// ---- start ------------------------------------------------------------------------

void DapSession::Initialize(const Json& request, const Json& args) {
  auto invalidated = args.find("supportsInvalidatedEvent");
  // Only a JSON true switches this on. An absent field or one of another type counts as false and
  // is not reported as an error.
  invalidatedEvent_ = invalidated != args.end() && invalidated->is_boolean() && invalidated->get<bool>();
  Reply(request, kx::dap::EngineCapabilities());
}

void DapSession::Attach(const Json& request, const Json& args) {
  if (attached_ || ended_) {
    Fail(request, ended_ ? "The program has ended." : "Already attached.");
    return;
  }
  // Read before the engine is touched: a value of the wrong type throws here, while nothing has
  // been started yet.
  stopOnEntry_ = Argument(FlagArgument, args, "stopOnEntry", true);
  callback_ = kx::com::Make<CEventCallback>(
      [this](IDebugEngine2* engine, IDebugEvent2* event, REFIID iid) { OnEvent(engine, event, iid); });
  auto debuggerProgram = kx::com::Make<CDebuggerProgram>(kDebuggerProgramId);
  HRESULT hr = node_->Attach(debuggerProgram.Get(), callback_.Get(), ATTACH_REASON_LAUNCH);
  if (FAILED(hr)) {
    Fail(request, "The engine refused the attach (" + HexCode(hr) + ").");
    return;
  }
  node_->QueryInterface(KX_IID_PPV_ARGS(program_.Put()));
  node_->QueryInterface(KX_IID_PPV_ARGS(thread_.Put()));
  // engine_ is not asked for in this method. OnEvent stores it when the engine-create event
  // arrives, so that event has to come before node_->Attach returns.
  if (!program_ || !thread_ || !engine_) {
    Fail(request, "The engine did not give its program, thread and engine objects.");
    return;
  }
  thread_->GetThreadId(&threadId_);
  // The program names its own threads: the one at the first line is its main thread.
  ComPtr<IProgramRunControlEx> ex;
  RequesterStopInfo first;
  if (SUCCEEDED(program_->QueryInterface(KX_IID_PPV_ARGS(ex.Put()))) && ex) {
    // A thread id of 0 means the program named none; the engine's own id read above then stays in
    // use.
    if (SUCCEEDED(ex->GetStopInfo(&first)) && first.threadId != 0)
      threadId_ = static_cast<DWORD>(first.threadId);
    // An editor lists the top frame's locals at every stop.
    ex->SetLocalsAhead(true);
  }
  MakeThreadsBody();
  // The debugger answers the initialized event with its breakpoints and configurationDone, which
  // are refused unless attached_ is set.
  attached_ = true;
  stopped_ = true;  // the program stands at its first line
  ForgetStop();
  Reply(request);
  Emit("initialized");
  Emit("thread", Json{{"reason", "started"}, {"threadId", threadId_}});
}

void DapSession::ConfigurationDone(const Json& request, const Json&) {
  // A repeated request is only acknowledged. Going on would report the entry stop or start the
  // program a second time.
  if (configured_) {
    Reply(request);
    return;
  }
  configured_ = true;
  Reply(request);
  if (stopOnEntry_) {
    ReportStop("entry");
  } else {
    // The flags change before the engine is called, so a request arriving meanwhile sees a running
    // program. A failure puts both back.
    stopped_ = false;
    ForgetStop();
    running_ = true;
    HRESULT hr = program_->Continue(thread_.Get());
    if (FAILED(hr)) {
      stopped_ = true;
      running_ = false;
      // The request has been answered with success already, so the failure can only be shown as
      // console output.
      Emit("output", Json{{"category", "console"},
                          {"output", "The engine did not start the program (" + HexCode(hr) + ").\n"}});
    }
  }
}

// ---- run control --------------------------------------------------------------------

void DapSession::Resume(const Json& request, int kind) {
  if (!RequireStopped(request)) return;
  stopped_ = false;
  ForgetStop();
  running_ = true;
  HRESULT hr = kind < 0 ? program_->Continue(thread_.Get())
                        : program_->Step(thread_.Get(), static_cast<STEPKIND>(kind), STEP_LINE);
  // A refused resume leaves the program where it was. Without restoring the flags, later
  // inspection and step requests would be turned away as if it were running.
  if (FAILED(hr)) {
    stopped_ = true;
    running_ = false;
    Fail(request, "The engine refused to resume the program (" + HexCode(hr) + ").");
    return;
  }
  // The engine resumes after this call returns: the answer goes out first.
  Reply(request, kind < 0 ? Json{{"allThreadsContinued", true}} : Json::object());
}

void DapSession::Pause(const Json& request, const Json&) {
  if (stopped_) {
    Reply(request);  // already stopped: nothing to do
    return;
  }
  ComPtr<IProgramRunControlEx> ex;
  HRESULT hr = program_->QueryInterface(KX_IID_PPV_ARGS(ex.Put()));
  // From here hr stands for either failure, a program without the run-control interface or one
  // that refused the pause, and both are answered below.
  if (SUCCEEDED(hr) && ex) hr = ex->Pause();
  if (FAILED(hr)) {
    Fail(request, "The program could not be paused (" + HexCode(hr) + ").");
    return;
  }
  // The stop follows as a stopped event with reason "pause".
  Reply(request);
}

void DapSession::SetExceptionBreakpoints(const Json& request, const Json& args) {
  bool uncaught = false, raised = false;
  auto filters = args.find("filters");
  if (filters != args.end() && !filters->is_array()) {
    Fail(request, "'filters' must be an array of filter names.");
    return;
  }
  // The answer holds one entry per filter in the order sent: "raised" followed by an unknown name
  // gives verified true, then false, and only raised is switched on.
  Json reported = Json::array();
  if (filters != args.end()) {
    for (const Json& f : *filters) {
      if (!f.is_string()) {
        Fail(request, "'filters' must be an array of filter names.");
        return;
      }
      const std::string name = f.get<std::string>();
      uncaught = uncaught || name == "uncaught";
      raised = raised || name == "raised";
      reported.push_back(Json{{"verified", name == "uncaught" || name == "raised"}});
    }
  }
  ComPtr<IProgramRunControlEx> ex;
  HRESULT hr = program_->QueryInterface(KX_IID_PPV_ARGS(ex.Put()));
  // Both switches are sent on every call, so a request replaces the earlier choice. An empty or
  // absent filter list turns both kinds of stop off.
  if (SUCCEEDED(hr) && ex) hr = ex->SetExceptionStops(uncaught, raised);
  if (FAILED(hr)) {
    Fail(request, "The program cannot stop on exceptions (" + HexCode(hr) + ").");
    return;
  }
  Reply(request, Json{{"breakpoints", std::move(reported)}});
}

void DapSession::Continue(const Json& request, const Json&) { Resume(request, -1); }
void DapSession::Next(const Json& request, const Json&) { Resume(request, STEP_OVER); }
void DapSession::StepIn(const Json& request, const Json&) { Resume(request, STEP_INTO); }
void DapSession::StepOut(const Json& request, const Json&) { Resume(request, STEP_OUT); }

void DapSession::EndProgram() {
  if (ended_ || !program_) {
    // Not attached: end the session all the same, so that the host does not wait for a
    // debugger that is gone.
    ComPtr<IDebugProgram2> program;
    // program_ is set only by Attach, so before that the node itself is asked for the program.
    // After a normal end nothing is looked up and the method just returns.
    if (!program_ && node_) node_->QueryInterface(KX_IID_PPV_ARGS(program.Put()));
    if (program) {
      program->Terminate();
      program->Execute();
    }
    return;
  }
  stopped_ = false;
  ForgetStop();
  // Terminate ends the Python process; the resume that follows finds the session
  // ended and sends the destroy events, which end the host.
  program_->Terminate();
  program_->Execute();
}

void DapSession::Terminate(const Json& request, const Json&) {
  if (!ended_) EndProgram();
  Reply(request);
}

void DapSession::Disconnect(const Json& request, const Json& args) {
  // terminateDebuggee counts as true when absent, so a plain disconnect ends the program. It has
  // no effect before attach, where the session is ended in any case.
  if (!ended_ && attached_ && !Argument(FlagArgument, args, "terminateDebuggee", true)) {
    // Let the program run on to its end without the debugger's breakpoints.
    for (auto& [path, list] : breakpoints_)
      for (Breakpoint& b : list)
        if (b.pending) b.pending->Delete();
    breakpoints_.clear();
    // A program waiting at its first line counts as stopped too, so a disconnect before
    // configurationDone sets it going. One that is already running needs no resume.
    if (stopped_) {
      stopped_ = false;
      ForgetStop();
      running_ = true;
      program_->Continue(thread_.Get());
    }
    Reply(request);
    return;
  }
  if (!ended_) EndProgram();
  Reply(request);
}

// ---- events -------------------------------------------------------------------------

void DapSession::ReportStop(const std::string& reason, const std::vector<long long>& breakpointIds) {
  stopped_ = true;
  running_ = false;  // before the event: a request that answers it finds the program stopped
  ForgetStop();
  Json body{{"reason", reason}, {"threadId", threadId_}, {"allThreadsStopped", true}};
  if (!breakpointIds.empty()) body["hitBreakpointIds"] = breakpointIds;
  Emit("stopped", std::move(body));
  // Every debugger asks for the stack next. Read it while the event travels, after
  // whatever is queued already, so that the answer is ready when the request comes.
  std::weak_ptr<DapSession> weak = weak_from_this();
  // The task holds a weak pointer so that it does not keep the session alive, and carries the
  // stop's number so that PrefetchStack can tell this stop from a later one.
  win::PostCall(win::CurrentThreadId(), [weak, stop = stopCount_] {
    if (auto self = weak.lock()) self->PrefetchStack(stop);
  });
}

void DapSession::ReportProgramStop(const std::string& engineReason,
                                   const std::vector<long long>& breakpointIds) {
  RequesterStopInfo info;
  ComPtr<IProgramRunControlEx> ex;
  // Without stop details from the program the engine's reason is reported as it is, through
  // ReportStop, which declares all threads stopped.
  if (!program_ || FAILED(program_->QueryInterface(KX_IID_PPV_ARGS(ex.Put()))) || !ex ||
      FAILED(ex->GetStopInfo(&info))) {
    ReportStop(engineReason, breakpointIds);
    return;
  }
  if (info.threadId != 0) threadId_ = static_cast<DWORD>(info.threadId);
  std::string reason = engineReason;
  std::string text;
  // The program's own word overrides the engine event: a stop delivered as a finished step is
  // reported as "pause" or "exception" when the program says so.
  if (info.reason == u"pause") {
    reason = "pause";
  } else if (info.reason == u"exception") {
    reason = "exception";
    text = kx::WideToAnsi(info.exceptionType);
    // Type ValueError with message "bad" gives "ValueError: bad"; without a message the type
    // stands alone, with no colon.
    if (!info.exceptionMessage.empty()) text += ": " + kx::WideToAnsi(info.exceptionMessage);
  }
  const std::string conditionError = kx::WideToAnsi(info.conditionError);
  stopped_ = true;
  running_ = false;
  ForgetStop();
  // Other threads keep running while one is stopped, unless a pause holds them all.
  Json body{{"reason", reason}, {"threadId", threadId_}, {"allThreadsStopped", info.allThreadsHeld}};
  if (!breakpointIds.empty()) body["hitBreakpointIds"] = breakpointIds;
  // An exception text takes precedence over a condition error, since both use the same two fields.
  // With neither, the fields are left out.
  if (!text.empty()) {
    body["description"] = "Exception: " + text;
    body["text"] = text;
  } else if (!conditionError.empty()) {
    body["description"] = conditionError;
    body["text"] = conditionError;
  }
  Emit("stopped", std::move(body));
  std::weak_ptr<DapSession> weak = weak_from_this();
  win::PostCall(win::CurrentThreadId(), [weak, stop = stopCount_] {
    if (auto self = weak.lock()) self->PrefetchStack(stop);
  });
}

void DapSession::OnEvent(IDebugEngine2* engine, IDebugEvent2* event, REFIID iid) {
  if (iid == IDebugEngineCreateEvent2::iid) {
    ComPtr<IDebugEngineCreateEvent2> create;
    if (event && SUCCEEDED(event->QueryInterface(KX_IID_PPV_ARGS(create.Put()))))
      create->GetEngine(engine_.Put());
    // The callback's engine argument is the fallback when the event does not supply one; Attach
    // fails if both are null.
    if (!engine_) engine_ = engine;
  } else if (iid == IDebugStepCompleteEvent2::iid) {
    ReportProgramStop("step", {});
  } else if (iid == IDebugBreakpointEvent2::iid) {
    ComPtr<IDebugBreakpointEvent2> hit;
    ComPtr<IEnumDebugBoundBreakpoints2> bound;
    if (event && SUCCEEDED(event->QueryInterface(KX_IID_PPV_ARGS(hit.Put()))))
      hit->EnumBreakpoints(bound.Put());
    ReportProgramStop("breakpoint", BreakpointIdsFor(bound.Get()));
  } else if (iid == IDebugThreadDestroyEvent2::iid) {
    stopped_ = false;
    Emit("thread", Json{{"reason", "exited"}, {"threadId", threadId_}});
  } else if (iid == IDebugProgramDestroyEvent2::iid) {
    DWORD exitCode = 0;
    ComPtr<IDebugProgramDestroyEvent2> destroy;
    if (event && SUCCEEDED(event->QueryInterface(KX_IID_PPV_ARGS(destroy.Put()))))
      destroy->GetExitCode(&exitCode);
    // Set before the final events go out, so that RequireAttached refuses later requests and
    // PeerGone does not try to end the program again.
    ended_ = true;
    stopped_ = false;
    running_ = false;
    ForgetStop();
    // The exit code stays 0 if the event does not give one. Both events must be written before the
    // shutdown below closes the way to the debugger.
    Emit("exited", Json{{"exitCode", exitCode}});
    Emit("terminated");
    // Nothing more will be served: the debugger sees the end of the connection at
    // once, and the reader is done before the host process winds down.
    connection_->Shutdown();
  }
  // Engine-create aside, the start-up events need no answer here: attach reports them
  // as initialized and the entry stop.
}

}  // namespace debughost::dap
