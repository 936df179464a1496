#pragma once
// A breakpoint bound at one file and line. Enabling registers the line with the
// session (and so with the Python side); disabling removes it.
#include "debughost/breakpoints/breakpoint_options.h"
#include "debughost/module/host_module.h"
#include "debughost/session/interp.h"
#include "platform/ad7/ad7.h"
#include "platform/com/object.h"

namespace debughost {

class CPendingBreakpoint;

class CBoundBreakpoint : public kx::com::Object<IDebugBoundBreakpoint2, IBoundBreakpointPlacement> {
 public:
  CBoundBreakpoint(IInterp* session, CPendingBreakpoint* pending,
                   IDebugBreakpointResolution2* resolution);
  ~CBoundBreakpoint() override;

  HRESULT GetPendingBreakpoint(IDebugPendingBreakpoint2** pending) override;
  HRESULT GetState(BP_STATE* state) override;
  HRESULT GetBreakpointResolution(IDebugBreakpointResolution2** resolution) override;
  HRESULT Enable(BOOL enable) override;
  HRESULT Delete() override { return S_OK; }  // removal goes through the pending breakpoint
  HRESULT GetHitCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetHitCount(DWORD) override { return E_NOTIMPL; }
  HRESULT SetCondition(BP_CONDITION) override { return E_NOTIMPL; }
  HRESULT SetPassCount(BP_PASSCOUNT) override { return E_NOTIMPL; }

  // Used by the pending breakpoint's Delete: the same as Enable(FALSE).
  virtual HRESULT Disable();

  HRESULT GetPlacement(RequesterBreakpointPlacement* placement) override;

 private:
  kx::com::ComPtr<IInterp> session_;
  RequesterBreakpointPlacement placement_;
  bool placed_ = false;  // placement_ holds the program's answer
  CPendingBreakpoint* pending_;  // owned reference
  kx::com::ComPtr<IDebugBreakpointResolution2> resolution_;
  HostObjectLock lock_;
};

}  // namespace debughost
