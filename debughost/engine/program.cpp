/*
 * Runs one debugged program and tells the debugger what becomes of it. Execute, Continue and Step
 * store a request on the session and post a message; RunResumeHandler then resumes the program,
 * blocks until it stops and turns the resulting state into an event sent through callback_.
 * CreateSession has to succeed before a resume can be posted, and Attach supplies the callback the
 * events go to. At the end, the destroy events go out before Close lets go of the callback. The
 * flags ended_, closed_ and resuming_ keep these steps from repeating or nesting.
 */
#include "debughost/engine/program.h"

#include <unistd.h>

#include "debughost/engine/engine.h"
#include "debughost/engine/enumerators.h"
#include "debughost/engine/events.h"
#include "debughost/frames/call_stack.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/win/message_queue.h"

namespace debughost {

using kx::com::ComPtr;

CProgram::CProgram() = default;

CProgram::~CProgram() { SetEngine(nullptr); }

void CProgram::SetEngine(CEngine* engine) {
  // The new engine is referenced before the old one is released, so passing the engine already
  // held cannot drop its last reference in between.
  if (engine) engine->AddRef();
  CEngine* old = std::exchange(engine_, engine);
  if (old) old->Release();
}

IDebugEngine2* CProgram::engine() const { return engine_; }

HRESULT CProgram::CreateSession(const SessionFactory& make) {
  ComPtr<IInterp> session;
  HRESULT hr = make(session.Put());
  if (FAILED(hr)) return hr;
  // A factory that reports success without handing over a session still counts as a failure.
  if (!session) return E_FAIL;
  session_ = std::move(session);
  // A program killed while it stands stopped ends the session at once: the resume
  // this posts finds it gone.
  session_->SetProgramGoneHandler([this] {
    // During a resume nothing is posted, because RunResumeHandler reads the state itself once its
    // wait returns.
    if (!ended_ && !resuming_) Execute();
  });
  return S_OK;
}

void CProgram::Publish() {
  ComPtr<IDebugMachine2> machine;
  if (FAILED(kx::com::CreateInstance(CLSID_MachineDebugManager, machine.Put())) || !machine) return;
  // The machine debug manager lives in this process: there is no proxy whose
  // impersonation level would need raising.
  ComPtr<IDebugPort2> port;
  if (FAILED(machine->GetPort(GUID_NULL, port.Put())) || !port) return;
  ComPtr<IDebugPortNotify2> notify;
  if (FAILED(port->QueryInterface(KX_IID_PPV_ARGS(notify.Put()))) || !notify) return;
  // Kept so that Close can withdraw the node from the same port; it stays null when an earlier
  // step fails, and Close then skips the removal.
  portNotify_ = notify;
  portNotify_->AddProgramNode(AsNode());
}

template <class Event, class... Args>
void CProgram::SendProgramEvent(bool withThread, Args&&... args) {
  // A null thread marks an event that concerns the program as a whole, such as its creation or
  // destruction.
  Send<Event>(callback_.Get(), engine_, AsProgram(), withThread ? AsThread() : nullptr,
              std::forward<Args>(args)...);
}

void CProgram::RunResumeHandler() {
  if (!session_) return;
  // The engine thread serves posted calls while the program runs; a resume that
  // arrives meanwhile waits its turn (see session/resume_worker.h), this is the guard.
  if (resuming_) return;
  resuming_ = true;
  session_->ResumeAndWait();
  resuming_ = false;
  // Starting from Ended means that a state left unwritten is handled as the end of the program.
  SessionState state = SessionState::Ended;
  std::string file;
  std::u16string function;
  LONG line = 0;
  // A failing location still reports a valid state.
  session_->GetStopLocation(&state, &file, &function, &line);
  switch (state) {
    case SessionState::Stopped:
      SendProgramEvent<CStepCompleteEvent>(true);
      break;
    case SessionState::AtBreakpoint: {
      ComPtr<IDebugBoundBreakpoint2> bound;
      session_->FindLineBreakpoint(file.c_str(), line, bound.Put());
      if (!bound) break;  // no record for the stop: nothing to report
      // The breakpoint event takes an enumerator, so the single record found is wrapped in a list
      // of one.
      auto breakpoints = kx::com::Make<CEnumBoundBreakpoints>(CEnumBoundBreakpoints::List{bound});
      SendProgramEvent<CBreakpointEvent>(true, breakpoints.Get());
      break;
    }
    case SessionState::Ended: {
      if (ended_) break;  // the two destroy events go out once
      ended_ = true;
      SendProgramEvent<CThreadDestroyEvent>(true);
      // The exit code is read and both events are sent before Close, which ends the session and
      // resets callback_.
      SendProgramEvent<CProgramDestroyEvent>(false, static_cast<DWORD>(session_->GetExitCode()));
      Close();
      SignalShutdown();
      break;
    }
    default:
      break;
  }
}

void CProgram::Close() {
  if (closed_) return;
  // Set before anything is released, so a call that comes back in during the teardown returns at
  // once.
  closed_ = true;
  // The releases below may give back the last reference held from outside.
  ComPtr<IUnknown> self(GetUnknown());
  if (portNotify_) portNotify_->RemoveProgramNode(AsNode());
  portNotify_.Reset();
  // Ending the session gives back the references its breakpoint records hold.
  if (session_) session_->EndSession();
  // The engine is told while engine_ still points to it; SetEngine(nullptr) then gives up the
  // reference. session_ itself stays set, so a non-null session_ does not mean that the program is
  // still open.
  if (engine_) engine_->EndProgram();
  SetEngine(nullptr);
  callback_.Reset();
}

// ---- IDebugProgramNode2 ------------------------------------------------------

HRESULT CProgram::GetProgramName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  // The name comes from the session, so there is none until CreateSession has succeeded.
  if (!session_) return E_UNEXPECTED;
  std::u16string script;
  HRESULT hr = session_->GetScriptName(&script);
  if (FAILED(hr)) return hr;
  *name = kx::com::AllocBstr(script);
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CProgram::GetHostName(GETHOSTNAME_TYPE, BSTR* name) {
  if (!name) return E_POINTER;
  *name = SysAllocString(kHostName);
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CProgram::GetHostPid(AD_PROCESS_ID* pid) {
  if (!pid) return E_POINTER;
  *pid = {};
  pid->ProcessIdType = AD_PROCESS_ID_SYSTEM;
  pid->ProcessId.dwProcessId = static_cast<DWORD>(getpid());
  return S_OK;
}

HRESULT CProgram::Attach(IDebugProgram2* program, IDebugEventCallback2* callback, DWORD) {
  if (!callback) return E_INVALIDARG;
  // Stored first because every event below is sent through it.
  callback_ = callback;
  // GetProgramId later hands out this value; without a program the stored id stays as it was,
  // initially all zeros.
  if (program) program->GetProgramId(&programId_);
  // The engine is announced before the program, and the program before its load and entry point
  // events. This first event carries neither program nor thread.
  Send<CEngineCreateEvent>(callback_.Get(), engine_, nullptr, nullptr, engine_);
  SendProgramEvent<CProgramCreateEvent>(false);
  SendProgramEvent<CLoadCompleteEvent>(true);
  SendProgramEvent<CEntryPointEvent>(true);
  return S_OK;
}

HRESULT CProgram::GetEngineInfo(BSTR* engineName, GUID* engine) {
  // Either output may be left out, but not both.
  if (!engineName && !engine) return E_POINTER;
  if (engineName) {
    *engineName = SysAllocString(kEngineName);
    if (!*engineName) return E_OUTOFMEMORY;
  }
  if (engine) *engine = kEngineGuid;
  return S_OK;
}

// ---- IDebugProgram2 -----------------------------------------------------------

HRESULT CProgram::EnumThreads(IEnumDebugThreads2** threads) {
  // The list holds this same object in its thread view; Detach passes the enumerator's reference
  // to the caller.
  if (!threads) return E_POINTER;
  *threads = kx::com::Make<CEnumThreads>(CEnumThreads::List{AsThread()}).Detach();
  return S_OK;
}

HRESULT CProgram::GetName(BSTR* name) { return GetProgramName(name); }

HRESULT CProgram::Terminate() {
  // Sends no event itself: the destroy events come from RunResumeHandler when it finds the state
  // Ended.
  if (session_) session_->EndSession();
  return S_OK;
}

HRESULT CProgram::GetProgramId(GUID* programId) {
  if (!programId) return E_POINTER;
  if (SessionTerminatedFlag()) return E_FAIL;
  *programId = programId_;
  return S_OK;
}

HRESULT CProgram::GetDebugProperty(IDebugProperty2** property) {
  // Success with a null property tells the caller that the program has none to show.
  if (property) *property = nullptr;
  return S_OK;
}

HRESULT CProgram::PostResume(ResumeRequest request) {
  if (!session_) return E_UNEXPECTED;
  // The message carries only the program pointer, so the request must be on the session before the
  // message can be handled.
  session_->SetResumeRequest(request);
  // The call returns to the debugger before the engine thread blocks in the resume.
  AddRef();
  // The message goes to the calling thread's own queue, so resumes have to be asked for on the
  // thread that handles ResumeMessage. The reference added above keeps the raw pointer valid while
  // it is queued; if posting fails, no handler will get it and it is given back here.
  if (!win::PostThreadMessage(win::CurrentThreadId(), ResumeMessage, 0,
                              reinterpret_cast<std::intptr_t>(this))) {
    Release();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CProgram::Execute() { return PostResume(ResumeRequest::ContinueRequest); }

HRESULT CProgram::Continue(IDebugThread2*) {
  if (SessionTerminatedFlag()) return E_FAIL;
  return Execute();
}

HRESULT CProgram::Step(IDebugThread2*, STEPKIND kind, STEPUNIT) {
  // The thread and the step unit are ignored; a kind other than these three fails before any
  // request is stored or message posted.
  switch (kind) {
    case STEP_INTO:
      return PostResume(ResumeRequest::StepIntoRequest);
    case STEP_OVER:
      return PostResume(ResumeRequest::StepOverRequest);
    case STEP_OUT:
      return PostResume(ResumeRequest::StepOutRequest);
    default:
      return E_FAIL;
  }
}

// ---- IProgramRunControlEx -------------------------------------------------------

HRESULT CProgram::Pause() { return session_ ? session_->Pause() : E_UNEXPECTED; }

HRESULT CProgram::GetStopInfo(RequesterStopInfo* info) {
  return session_ ? session_->GetStopInfo(info) : E_UNEXPECTED;
}

HRESULT CProgram::GetProgramThreads(std::vector<RequesterThread>* threads) {
  return session_ ? session_->GetThreads(threads) : E_UNEXPECTED;
}

HRESULT CProgram::SetExceptionStops(bool uncaught, bool raised) {
  return session_ ? session_->SetExceptionStops(uncaught, raised) : E_UNEXPECTED;
}

HRESULT CProgram::GetThreadFrames(LONG threadId, std::vector<ThreadFrame>* frames) {
  if (!session_) return E_UNEXPECTED;
  HRESULT hr = session_->GetThreadFrames(threadId, frames);
  if (FAILED(hr)) return hr;
  for (ThreadFrame& f : *frames)
    if (f.index >= 0) f.frame = MakeStackFrame(session_.Get(), f.path, f.line - 1, f.index);
  return S_OK;
}

HRESULT CProgram::SetLocalsAhead(bool on) {
  if (!session_) return E_UNEXPECTED;
  session_->SetLocalsAhead(on);
  return S_OK;
}

// ---- IDebugThread2 --------------------------------------------------------------

HRESULT CProgram::EnumFrameInfo(FRAMEINFO_FLAGS fields, UINT, IEnumDebugFrameInfo2** frames) {
  if (!frames) return E_POINTER;
  *frames = nullptr;
  if (!session_) return E_UNEXPECTED;
  // The radix is ignored; the frames are read from the session anew on each call.
  return EnumCallStack(session_.Get(), fields, frames);
}

HRESULT CProgram::GetProgram(IDebugProgram2** program) {
  if (!program) return E_POINTER;
  *program = AsProgram();
  // Program and thread are one object, so the reference handed to the caller is counted on this
  // one.
  AddRef();
  return S_OK;
}

HRESULT CProgram::GetThreadId(DWORD* threadId) {
  if (!threadId) return E_POINTER;
  *threadId = win::CurrentThreadId();
  return S_OK;
}

HRESULT CProgram::GetThreadProperties(THREADPROPERTY_FIELDS fields, THREADPROPERTIES* properties) {
  if (!properties) return E_POINTER;
  *properties = {};
  // Only the id is ever filled in, and dwFields says so: a request without TPF_ID succeeds with
  // dwFields left at 0.
  if (fields & TPF_ID) {
    properties->dwThreadId = win::CurrentThreadId();
    properties->dwFields = TPF_ID;
  }
  return S_OK;
}

}  // namespace debughost
