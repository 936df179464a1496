/*
 * Turns a debugger's breakpoint request into a bound breakpoint registered with the session. Bind
 * reads the request through ReadRequestedLine, builds context, resolution and bound breakpoint,
 * announces the result through the callback and then enables it. CBoundBreakpoint calls
 * ReadRequestedLine again for its own work, so the request stays the source of file, line and
 * options. The two breakpoints hold references to each other until Delete or Close lets go of
 * bound_.
 */
#include "debughost/breakpoints/pending_breakpoint.h"

#include "debughost/breakpoints/bound_breakpoint.h"
#include "debughost/breakpoints/breakpoint_options.h"
#include "common/text.h"
#include "debughost/breakpoints/breakpoint_resolution.h"
#include "debughost/engine/enumerators.h"
#include "debughost/engine/events.h"
#include "debughost/frames/debug_context.h"

namespace debughost {

using kx::com::ComPtr;

namespace {

template <class T>
void ReleaseField(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Frees what GetRequestInfo handed out for the fields it marked present.
void FreeRequestInfo(BP_REQUEST_INFO* info) {
  // Only members flagged in dwFields are released, and the location union is read as a file-line
  // only when its type says so; the other members need not hold valid pointers.
  if ((info->dwFields & BPREQI_BPLOCATION) &&
      info->bpLocation.bpLocationType == BPLT_CODE_FILE_LINE) {
    auto& loc = info->bpLocation.bpLocation.bplocCodeFileLine;
    SysFreeString(loc.bstrContext);
    ReleaseField(loc.pDocPos);
  }
  if (info->dwFields & BPREQI_PROGRAM) ReleaseField(info->pProgram);
  if (info->dwFields & BPREQI_PROGRAMNAME) SysFreeString(info->bstrProgramName);
  if (info->dwFields & BPREQI_THREAD) ReleaseField(info->pThread);
  if (info->dwFields & BPREQI_THREADNAME) SysFreeString(info->bstrThreadName);
  if (info->dwFields & BPREQI_CONDITION) {
    ReleaseField(info->bpCondition.pThread);
    SysFreeString(info->bpCondition.bstrContext);
    SysFreeString(info->bpCondition.bstrCondition);
  }
  *info = {};
}

}  // namespace

// Success does not mean a line was found: a request of another kind gives S_OK with isFileLine
// false, so callers test both. A failure to read the position is kept in hr and returned at the
// end, after the info is freed.
HRESULT ReadRequestedLine(IDebugBreakpointRequest2* request, RequestedLine* out) {
  *out = {};
  if (!request) return E_FAIL;
  BP_REQUEST_INFO info{};
  HRESULT hr = request->GetRequestInfo(BPREQI_ALLFIELDS, &info);
  if (FAILED(hr)) return hr;
  if ((info.dwFields & BPREQI_BPLOCATION) &&
      info.bpLocation.bpLocationType == BPLT_CODE_FILE_LINE) {
    if (IDebugDocumentPosition2* pos = info.bpLocation.bpLocation.bplocCodeFileLine.pDocPos) {
      hr = pos->GetFileName(out->file.Put());
      if (SUCCEEDED(hr)) hr = pos->GetRange(&out->begin, nullptr);
      out->isFileLine = SUCCEEDED(hr);
    }
  }
  // Only the "when true" style is taken over; with another style the condition stays empty.
  if ((info.dwFields & BPREQI_CONDITION) && info.bpCondition.styleCondition == BP_COND_WHEN_TRUE)
    out->condition = std::u16string(kx::com::BstrView(info.bpCondition.bstrCondition));
  if (info.dwFields & BPREQI_PASSCOUNT) {
    const std::string n = std::to_string(info.bpPassCount.dwPassCount);
    // A count of 3 becomes "3", ">=3" or "%3" depending on the style. Another style leaves the
    // text empty, as if no count had been given.
    switch (info.bpPassCount.stylePassCount) {
      case BP_PASSCOUNT_EQUAL: out->hitCondition = kx::AnsiToWide(n); break;
      case BP_PASSCOUNT_EQUAL_OR_GREATER: out->hitCondition = kx::AnsiToWide(">=" + n); break;
      case BP_PASSCOUNT_MOD: out->hitCondition = kx::AnsiToWide("%" + n); break;
      default: break;
    }
  }
  // Everything needed has been copied into out by now. The strings and pointers in info are dead
  // after this call.
  FreeRequestInfo(&info);
  kx::com::ComPtr<IBreakpointLogMessage> log;
  // The log message is optional: a request without this interface, or one that fails to give the
  // text, leaves logMessage empty and does not change the result.
  if (SUCCEEDED(request->QueryInterface(KX_IID_PPV_ARGS(log.Put()))) && log) {
    kx::com::Bstr message;
    if (SUCCEEDED(log->GetLogMessage(message.Put())))
      out->logMessage = std::u16string(message.View());
  }
  return SUCCEEDED(hr) ? S_OK : hr;
}

CPendingBreakpoint::CPendingBreakpoint(IDebugBreakpointRequest2* request,
                                       IDebugEventCallback2* callback, IDebugEngine2* engine,
                                       IInterp* session)
    : request_(request), callback_(callback), engine_(engine), session_(session) {}

CPendingBreakpoint::~CPendingBreakpoint() = default;

void CPendingBreakpoint::Close() {
  closed_ = true;
  // The bound breakpoint may hold the last reference to this one.
  ComPtr<IUnknown> self(GetUnknown());
  bound_.Reset();
  callback_.Reset();
  engine_.Reset();
  session_.Reset();
}

// Fails with E_UNEXPECTED after Close, because the session, engine and callback it needs are gone.
// A request that names no file and line gives E_NOTIMPL, before anything is created or announced.
HRESULT CPendingBreakpoint::Bind() {
  if (closed_) return E_UNEXPECTED;
  RequestedLine line;
  HRESULT hr = ReadRequestedLine(request_.Get(), &line);
  if (FAILED(hr)) return hr;
  if (!line.isFileLine) return E_NOTIMPL;
  file_ = line.file;
  begin_ = line.begin;

  auto context = kx::com::Make<CDebugContext>(file_.View(), begin_, kLanguageName);
  auto resolution = kx::com::Make<CBreakpointResolution>(context->AsCodeContext());
  auto bound = kx::com::Make<CBoundBreakpoint>(session_.Get(), this, resolution.Get());
  // Binding again makes a further bound breakpoint; the earlier one stays registered.
  bound_ = bound;

  auto boundList = kx::com::Make<CEnumBoundBreakpoints>(
      CEnumBoundBreakpoints::List{ComPtr<IDebugBoundBreakpoint2>(bound.Get())});
  // The bound event goes out before the line is registered, so at that moment the new breakpoint
  // has no placement yet and its GetPlacement answers S_FALSE.
  Send<CBreakpointBoundEvent>(callback_.Get(), engine_.Get(), nullptr, nullptr,
                              static_cast<IDebugPendingBreakpoint2*>(this), boundList.Get());

  // Enabling always answers S_OK: a line the service refused leaves the bound
  // breakpoint disabled, not the binding failed.
  bound->Enable(TRUE);
  return S_OK;
}

HRESULT CPendingBreakpoint::GetBreakpointRequest(IDebugBreakpointRequest2** request) {
  return request_.CopyTo(request);
}

// Before Bind, and after Delete or Close, there is no bound breakpoint; the call then succeeds
// without effect and the wish is not stored.
HRESULT CPendingBreakpoint::Enable(BOOL enable) {
  if (bound_) bound_->Enable(enable);
  return S_OK;
}

HRESULT CPendingBreakpoint::EnumBoundBreakpoints(IEnumDebugBoundBreakpoints2** bound) {
  if (!bound) return E_POINTER;
  *bound = nullptr;
  if (!bound_) return S_FALSE;
  *bound = kx::com::Make<CEnumBoundBreakpoints>(
               CEnumBoundBreakpoints::List{ComPtr<IDebugBoundBreakpoint2>(bound_.Get())})
               .Detach();
  return S_OK;
}

HRESULT CPendingBreakpoint::Delete() {
  if (bound_) {
    // Disabling must come before the reset: it is what takes the line out of the session, and
    // bound_ is the pointer used to reach it. A second Delete finds bound_ empty and does nothing.
    bound_->Disable();
    bound_.Reset();
  }
  return S_OK;
}

}  // namespace debughost
