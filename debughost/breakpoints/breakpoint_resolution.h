#pragma once
// Where a bound breakpoint resolved: a code location, as a code context.
#include "debughost/module/host_module.h"
#include "platform/ad7/ad7.h"
#include "platform/com/object.h"

namespace debughost {

class CBreakpointResolution : public kx::com::Object<IDebugBreakpointResolution2> {
 public:
  explicit CBreakpointResolution(IDebugCodeContext2* codeContext);
  ~CBreakpointResolution() override;

  HRESULT GetBreakpointType(BP_TYPE*) override { return S_FALSE; }
  HRESULT GetResolutionInfo(BPRESI_FIELDS fields, BP_RESOLUTION_INFO* info) override;

 private:
  BP_RESOLUTION_INFO info_{};  // holds a reference on the code context
  HostObjectLock lock_;
};

}  // namespace debughost
