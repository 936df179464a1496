#pragma once
// A source-line breakpoint as the debugger asked for it. Binding makes exactly one
// bound breakpoint at the same file and line and registers the line with the session.
#include "debughost/module/host_module.h"
#include "debughost/session/interp.h"
#include "platform/ad7/ad7.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"

namespace debughost {

class CBoundBreakpoint;

// The file and begin position of a file-line request, read anew each time.
struct RequestedLine {
  bool isFileLine = false;  // the location is present and of the code-file-line kind
  kx::com::Bstr file;
  TEXT_POSITION begin{};
  // Decided inside the program: a condition (stop when true), a hit condition in the
  // service's text form ("5", ">=5", "%5") and a log message.
  std::u16string condition, hitCondition, logMessage;
};
HRESULT ReadRequestedLine(IDebugBreakpointRequest2* request, RequestedLine* out);

class CPendingBreakpoint : public kx::com::Object<IDebugPendingBreakpoint2> {
 public:
  CPendingBreakpoint(IDebugBreakpointRequest2* request, IDebugEventCallback2* callback,
                     IDebugEngine2* engine, IInterp* session);
  ~CPendingBreakpoint() override;

  IDebugBreakpointRequest2* request() const { return request_.Get(); }
  // The program has ended (its session already gave back the records' references):
  // lets go of the bound breakpoint, the callback, the engine and the session, which
  // the debugger's references would otherwise keep in circles. Bind then fails.
  void Close();

  HRESULT Bind() override;
  HRESULT GetBreakpointRequest(IDebugBreakpointRequest2** request) override;
  HRESULT Virtualize(BOOL) override { return S_OK; }
  HRESULT Enable(BOOL enable) override;
  HRESULT EnumBoundBreakpoints(IEnumDebugBoundBreakpoints2** bound) override;
  HRESULT Delete() override;
  HRESULT CanBind(IEnumDebugErrorBreakpoints2**) override { return E_NOTIMPL; }
  HRESULT GetState(PENDING_BP_STATE_INFO*) override { return E_NOTIMPL; }
  HRESULT SetCondition(BP_CONDITION) override { return E_NOTIMPL; }
  HRESULT SetPassCount(BP_PASSCOUNT) override { return E_NOTIMPL; }
  HRESULT EnumErrorBreakpoints(BP_ERROR_TYPE, IEnumDebugErrorBreakpoints2**) override {
    return E_NOTIMPL;
  }

 private:
  kx::com::ComPtr<IDebugBreakpointRequest2> request_;
  kx::com::ComPtr<IDebugEventCallback2> callback_;
  kx::com::ComPtr<IDebugEngine2> engine_;
  kx::com::ComPtr<IInterp> session_;
  kx::com::Bstr file_;
  TEXT_POSITION begin_{};
  // The bound breakpoint and this one refer to each other; Delete or Close breaks
  // the circle.
  kx::com::ComPtr<CBoundBreakpoint> bound_;
  bool closed_ = false;
  HostObjectLock lock_;
};

}  // namespace debughost
