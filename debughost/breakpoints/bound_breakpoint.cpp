/*
 * Registers one requested file and line with the session, removes it again, and remembers where
 * the program put it. The request is read afresh through the pending breakpoint whenever a line is
 * needed. Enable stores the program's answer in placement_ and placed_, which later decide the
 * line that GetState looks up and that a removal names.
 */
#include "debughost/breakpoints/bound_breakpoint.h"

#include <string>

#include "debughost/breakpoints/pending_breakpoint.h"

namespace debughost {

namespace {

// The narrow file of a file-line request (null without one) and its begin line.
struct NarrowLine {
  bool present = false;
  std::string file;
  LONG line = 0;
  std::u16string condition, hitCondition, logMessage;
  const char* FileOrNull() const { return present ? file.c_str() : nullptr; }
};

// A null pending breakpoint, a failed read and a request of another kind all end the same way:
// present stays false, the line is 0 and the texts are empty.
NarrowLine ReadNarrowLine(CPendingBreakpoint* pending) {
  NarrowLine out;
  RequestedLine line;
  if (pending && SUCCEEDED(ReadRequestedLine(pending->request(), &line)) && line.isFileLine) {
    out.present = true;
    out.file = line.file.ToUtf8();
    out.line = static_cast<LONG>(line.begin.dwLine);
    out.condition = std::move(line.condition);
    out.hitCondition = std::move(line.hitCondition);
    out.logMessage = std::move(line.logMessage);
  }
  return out;
}

}  // namespace

CBoundBreakpoint::CBoundBreakpoint(IInterp* session, CPendingBreakpoint* pending,
                                   IDebugBreakpointResolution2* resolution)
    : session_(session), pending_(pending), resolution_(resolution) {
  // pending_ is a plain pointer, so its reference is counted by hand here and given back in the
  // destructor.
  if (pending_) pending_->AddRef();
}

CBoundBreakpoint::~CBoundBreakpoint() {
  if (pending_) pending_->Release();
}

HRESULT CBoundBreakpoint::GetPendingBreakpoint(IDebugPendingBreakpoint2** pending) {
  if (!pending) return E_POINTER;
  *pending = pending_;
  if (pending_) pending_->AddRef();
  return S_OK;
}

// Asks the session whether it holds the line instead of remembering the last Enable. Without a
// session or a file-line request the answer is S_OK with BPS_DISABLED.
HRESULT CBoundBreakpoint::GetState(BP_STATE* state) {
  if (!state) return E_POINTER;
  *state = BPS_DISABLED;
  NarrowLine line = ReadNarrowLine(pending_);
  if (!line.present || !session_) return S_OK;
  if (placed_) line.line = placement_.line - 1;  // where the program put it
  kx::com::ComPtr<IDebugBoundBreakpoint2> found;
  if (SUCCEEDED(session_->FindLineBreakpoint(line.file.c_str(), line.line, found.Put())) && found)
    *state = BPS_ENABLED;
  return S_OK;
}

HRESULT CBoundBreakpoint::GetBreakpointResolution(IDebugBreakpointResolution2** resolution) {
  return resolution_.CopyTo(resolution);
}

HRESULT CBoundBreakpoint::Enable(BOOL enable) {
  if (!session_) return S_OK;
  NarrowLine line = ReadNarrowLine(pending_);
  // The session refuses a null file; what the service answered is not the caller's
  // concern: the state tells.
  if (enable) {
    RequesterBreakpointPlacement placement;
    HRESULT hr = session_->AddLineBreakpointWithOptions(line.FileOrNull(), line.line, this,
                                                        line.condition, line.hitCondition,
                                                        line.logMessage, &placement);
    // The plain call cannot carry a condition, hit condition or log message. Using it for a
    // request that has one would drop that option and stop on every pass, so such a request stays
    // unplaced.
    if (hr == E_NOTIMPL && line.condition.empty() && line.hitCondition.empty() &&
        line.logMessage.empty()) {
      placed_ = false;
      session_->AddLineBreakpoint(line.FileOrNull(), line.line, this);
    } else if (SUCCEEDED(hr)) {
      placement_ = std::move(placement);
      placed_ = true;
    } else {
      placed_ = false;
    }
  } else {
    session_->RemoveLineBreakpoint(line.FileOrNull(), placed_ ? placement_.line - 1 : line.line);
  }
  return S_OK;
}

HRESULT CBoundBreakpoint::GetPlacement(RequesterBreakpointPlacement* placement) {
  if (!placement) return E_POINTER;
  // S_FALSE leaves the caller's structure untouched.
  if (!placed_) return S_FALSE;
  *placement = placement_;
  return S_OK;
}

HRESULT CBoundBreakpoint::Disable() { return Enable(FALSE); }

}  // namespace debughost
