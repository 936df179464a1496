#pragma once
// CEngine: the debug engine the debugger sees. It belongs to one program; an engine
// made through its class object has none and creates no breakpoints.
#include <vector>

#include "debughost/module/host_module.h"
#include "platform/ad7/ad7.h"
#include "platform/com/object.h"

namespace debughost {

class CPendingBreakpoint;
class CProgram;

class CEngine : public kx::com::Object<IDebugEngine2> {
 public:
  CEngine();
  ~CEngine() override;

  // The program this engine belongs to (a reference is kept), or none.
  void SetProgram(CProgram* program);
  CProgram* program() const { return program_; }
  // The program has ended: the engine lets go of it and closes the breakpoints made
  // for it, which otherwise keep the session, the callback and this engine alive.
  void EndProgram();

  HRESULT CreatePendingBreakpoint(IDebugBreakpointRequest2* request,
                                  IDebugPendingBreakpoint2** pending) override;
  HRESULT GetEngineId(GUID* engine) override;
  HRESULT ContinueFromSynchronousEvent(IDebugEvent2* event) override;

  HRESULT EnumPrograms(IEnumDebugPrograms2**) override { return E_NOTIMPL; }
  HRESULT Attach(IDebugProgram2**, IDebugProgramNode2**, DWORD, IDebugEventCallback2*,
                 ATTACH_REASON) override {
    return E_NOTIMPL;
  }
  HRESULT SetException(EXCEPTION_INFO*) override { return E_NOTIMPL; }
  HRESULT RemoveSetException(EXCEPTION_INFO*) override { return E_NOTIMPL; }
  HRESULT RemoveAllSetExceptions(REFGUID) override { return E_NOTIMPL; }
  HRESULT DestroyProgram(IDebugProgram2*) override { return E_NOTIMPL; }
  HRESULT SetLocale(WORD) override { return E_NOTIMPL; }
  HRESULT SetRegistryRoot(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT SetMetric(LPCOLESTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT CauseBreak() override { return E_NOTIMPL; }

 private:
  CProgram* program_ = nullptr;  // owned reference
  // Every pending breakpoint made for the program, until it ends.
  std::vector<kx::com::ComPtr<CPendingBreakpoint>> breakpoints_;
  HostObjectLock lock_;
};

}  // namespace debughost
