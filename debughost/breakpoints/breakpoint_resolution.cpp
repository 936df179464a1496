/*
 * Holds one counted code context as the place where a breakpoint resolved and hands out copies of
 * that record on request.
 */
#include "debughost/breakpoints/breakpoint_resolution.h"

namespace debughost {

CBreakpointResolution::CBreakpointResolution(IDebugCodeContext2* codeContext) {
  info_.dwFields = BPRESI_BPRESLOCATION;
  info_.bpResLocation.bpType = BPT_CODE;
  info_.bpResLocation.bpResLocation.bpresCode.pCodeContext = codeContext;
  if (codeContext) codeContext->AddRef();
}

CBreakpointResolution::~CBreakpointResolution() {
  if (auto* c = info_.bpResLocation.bpResLocation.bpresCode.pCodeContext) c->Release();
}

HRESULT CBreakpointResolution::GetResolutionInfo(BPRESI_FIELDS fields, BP_RESOLUTION_INFO* info) {
  if (!info) return E_POINTER;
  *info = info_;
  info->dwFields = info_.dwFields & fields;
  // The structure copy above also copied the context pointer without counting it, so it is cleared
  // before this return; a caller that released it would otherwise drop a reference it does not
  // own.
  if (!(fields & BPRESI_BPRESLOCATION)) {
    info->bpResLocation = {};
    return E_NOTIMPL;
  }
  if (auto* c = info->bpResLocation.bpResLocation.bpresCode.pCodeContext) c->AddRef();
  return S_OK;
}

}  // namespace debughost
