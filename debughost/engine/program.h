#pragma once
// CProgram: the program node the host publishes, the program the debugger attaches
// to, and that program's only thread, as three views of one object.
#include <functional>

#include "debughost/module/host_module.h"
#include "debughost/engine/program_ex.h"
#include "debughost/session/interp.h"
#include "platform/ad7/ad7.h"
#include "platform/ad7/not_implemented.h"
#include "platform/com/object.h"

namespace debughost {

class CEngine;

class CProgram : public kx::com::Object<IDebugProgramNode2, kx::ad7::ProgramNotImplemented<IDebugProgram2>,
                                        IDebugThread2, IProgramRunControlEx> {
 public:
  // IProgramRunControlEx
  HRESULT Pause() override;
  HRESULT GetStopInfo(RequesterStopInfo* info) override;
  HRESULT GetProgramThreads(std::vector<RequesterThread>* threads) override;
  HRESULT SetExceptionStops(bool uncaught, bool raised) override;
  HRESULT SetLocalsAhead(bool on) override;
  HRESULT GetThreadFrames(LONG threadId, std::vector<ThreadFrame>* frames) override;

  CProgram();
  ~CProgram() override;

  // Gives the program its engine (a reference is kept).
  void SetEngine(CEngine* engine);
  // Makes the session and runs its whole start; a failure means the host must end.
  using SessionFactory = std::function<HRESULT(IInterp** session)>;
  HRESULT CreateSession(const SessionFactory& make);
  // Publishes the program node on the machine's default port; failures are ignored
  // (the debugger then never attaches).
  void Publish();

  // ResumeMessage arrived: resume, wait, and report how the program stopped.
  void RunResumeHandler();
  // The end of the program, when it ends or when the engine thread stops: the node
  // leaves the port, the session ends, and the engine, its breakpoints and the
  // debugger's callback are let go of, so that no circle of references outlives the
  // session. Later calls find no session work to do. Runs once.
  void Close();

  IInterp* session() const { return session_.Get(); }
  IDebugEventCallback2* callback() const { return callback_.Get(); }
  IDebugEngine2* engine() const;
  IDebugProgram2* AsProgram() { return this; }
  IDebugThread2* AsThread() { return this; }
  IDebugProgramNode2* AsNode() { return this; }

  // IDebugProgramNode2
  HRESULT GetProgramName(BSTR* name) override;
  HRESULT GetHostName(GETHOSTNAME_TYPE type, BSTR* name) override;
  HRESULT GetHostPid(AD_PROCESS_ID* pid) override;
  HRESULT Attach(IDebugProgram2* program, IDebugEventCallback2* callback, DWORD reason) override;
  // Shared by the program node and the program.
  HRESULT GetEngineInfo(BSTR* engineName, GUID* engine) override;
  HRESULT GetHostMachineName(BSTR*) override { return E_NOTIMPL; }
  HRESULT DetachDebugger() override { return E_NOTIMPL; }

  // IDebugProgram2 (GetName is shared with the thread); the rest answer E_NOTIMPL.
  HRESULT EnumThreads(IEnumDebugThreads2** threads) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT Terminate() override;
  HRESULT GetProgramId(GUID* programId) override;
  HRESULT GetDebugProperty(IDebugProperty2** property) override;
  HRESULT Execute() override;
  HRESULT Continue(IDebugThread2* thread) override;
  HRESULT Step(IDebugThread2* thread, STEPKIND kind, STEPUNIT unit) override;

  // IDebugThread2
  HRESULT EnumFrameInfo(FRAMEINFO_FLAGS fields, UINT radix, IEnumDebugFrameInfo2** frames) override;
  HRESULT GetProgram(IDebugProgram2** program) override;
  HRESULT GetThreadId(DWORD* threadId) override;
  HRESULT GetThreadProperties(THREADPROPERTY_FIELDS fields, THREADPROPERTIES* properties) override;
  HRESULT SetThreadName(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT CanSetNextStatement(IDebugStackFrame2*, IDebugCodeContext2*) override { return E_NOTIMPL; }
  HRESULT SetNextStatement(IDebugStackFrame2*, IDebugCodeContext2*) override { return E_NOTIMPL; }
  HRESULT Suspend(DWORD*) override { return E_NOTIMPL; }
  HRESULT Resume(DWORD*) override { return E_NOTIMPL; }
  HRESULT GetLogicalThread(IDebugStackFrame2*, IDebugLogicalThread2**) override { return E_NOTIMPL; }

 private:
  HRESULT PostResume(ResumeRequest request);
  template <class Event, class... Args>
  void SendProgramEvent(bool withThread, Args&&... args);

  kx::com::ComPtr<IDebugEventCallback2> callback_;
  CEngine* engine_ = nullptr;  // owned reference
  kx::com::ComPtr<IInterp> session_;
  kx::com::ComPtr<IDebugPortNotify2> portNotify_;
  GUID programId_{};
  bool ended_ = false;
  bool closed_ = false;
  bool resuming_ = false;  // a resume is waiting for the program
  HostObjectLock lock_;
};

}  // namespace debughost
