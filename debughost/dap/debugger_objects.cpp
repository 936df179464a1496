/*
 * Answers what the engine asks of the debugger while a breakpoint is created and while events are
 * raised: a program id, a request describing one source line with its optional condition and pass
 * count, and a callback that passes events on. The request builds a new document position each
 * time its location is wanted and keeps no reference to it. Event runs the handler first and only
 * then continues the engine, so the handler sees a synchronous event while the engine still waits.
 */
#include "debughost/dap/debugger_objects.h"

#include "platform/com/bstr.h"

namespace debughost::dap {
namespace {

class CDocumentPosition : public kx::com::Object<IDebugDocumentPosition2> {
 public:
  CDocumentPosition(std::u16string file, DWORD line) : file_(std::move(file)), line_(line) {}
  HRESULT GetFileName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = kx::com::AllocBstr(file_);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  // Begin and end are the same point at column 0, so this names a line, not a span; either pointer
  // may be null.
  HRESULT GetRange(TEXT_POSITION* begin, TEXT_POSITION* end) override {
    if (begin) *begin = {line_, 0};
    if (end) *end = {line_, 0};
    return S_OK;
  }
  HRESULT GetDocument(IDebugDocument2**) override { return E_NOTIMPL; }
  HRESULT IsPositionInDocument(IDebugDocument2*) override { return E_NOTIMPL; }

 private:
  std::u16string file_;
  DWORD line_;
};

}  // namespace

HRESULT CDebuggerProgram::GetProgramId(GUID* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT CBreakpointRequest::GetLocationType(BP_LOCATION_TYPE* type) {
  if (!type) return E_POINTER;
  *type = BPLT_CODE_FILE_LINE;
  return S_OK;
}

HRESULT CBreakpointRequest::GetRequestInfo(BPREQI_FIELDS fields, BP_REQUEST_INFO* info) {
  if (!info) return E_POINTER;
  *info = {};
  if (fields & BPREQI_BPLOCATION) {
    info->dwFields |= BPREQI_BPLOCATION;
    info->bpLocation.bpLocationType = BPLT_CODE_FILE_LINE;
    // The caller owns what is handed out and frees it.
    info->bpLocation.bpLocation.bplocCodeFileLine.pDocPos =
        kx::com::Make<CDocumentPosition>(file_, line_).Detach();
  }
  // A bit enters dwFields only with its value filled in: an empty condition leaves it clear
  // although the engine asked.
  if ((fields & BPREQI_CONDITION) && !condition.empty()) {
    info->dwFields |= BPREQI_CONDITION;
    info->bpCondition.styleCondition = BP_COND_WHEN_TRUE;
    info->bpCondition.bstrCondition = kx::com::AllocBstr(condition);
  }
  if ((fields & BPREQI_PASSCOUNT) && passCount.stylePassCount != BP_PASSCOUNT_NONE) {
    info->dwFields |= BPREQI_PASSCOUNT;
    info->bpPassCount = passCount;
  }
  return S_OK;
}

HRESULT CBreakpointRequest::GetLogMessage(BSTR* message) {
  if (!message) return E_POINTER;
  *message = kx::com::AllocBstr(logMessage);
  return S_OK;
}

HRESULT CEventCallback::Event(IDebugEngine2* engine, IDebugProcess2*, IDebugProgram2*,
                              IDebugThread2*, IDebugEvent2* event, REFIID iid, DWORD attributes) {
  if (handler_) handler_(engine, event, iid);
  // Equality, not a bit test: EVENT_SYNC_STOP carries the synchronous bit too and must not be
  // continued here.
  if (attributes == EVENT_SYNCHRONOUS && engine) engine->ContinueFromSynchronousEvent(event);
  return S_OK;
}

}  // namespace debughost::dap
