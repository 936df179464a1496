#pragma once
// The debugger's own objects that the engine calls back: the program object it
// asks for the program id, the breakpoint request (a file and a 0-based line), and
// the event callback, which hands every event to a function on the engine thread.
#include <functional>
#include <string>

#include "debughost/breakpoints/breakpoint_options.h"
#include "platform/ad7/ad7.h"
#include "platform/ad7/not_implemented.h"
#include "platform/com/object.h"

namespace debughost::dap {

// The debugger side of the program: only its id is asked for.
class CDebuggerProgram : public kx::com::Object<kx::ad7::ProgramNotImplemented<IDebugProgram2>> {
 public:
  explicit CDebuggerProgram(GUID id) : id_(id) {}
  HRESULT GetProgramId(GUID* id) override;

 private:
  GUID id_;
};

// A breakpoint at a source line, as an editor sets it.
// A condition goes as the request's condition (stop when true), a hit count as its
// pass count, and a log message through IBreakpointLogMessage.
class CBreakpointRequest : public kx::com::Object<IDebugBreakpointRequest2, IBreakpointLogMessage> {
 public:
  CBreakpointRequest(std::u16string file, DWORD line) : file_(std::move(file)), line_(line) {}
  HRESULT GetLocationType(BP_LOCATION_TYPE* type) override;
  HRESULT GetRequestInfo(BPREQI_FIELDS fields, BP_REQUEST_INFO* info) override;
  HRESULT GetLogMessage(BSTR* message) override;

  std::u16string condition, logMessage;
  BP_PASSCOUNT passCount{0, BP_PASSCOUNT_NONE};

 private:
  std::u16string file_;
  DWORD line_;  // 0-based
};

class CEventCallback : public kx::com::Object<IDebugEventCallback2> {
 public:
  using Handler = std::function<void(IDebugEngine2* engine, IDebugEvent2* event, REFIID iid)>;
  explicit CEventCallback(Handler handler) : handler_(std::move(handler)) {}
  // A synchronous event that does not stop is answered at once (the engine waits for
  // it); stopping events are answered by the next run-control request.
  HRESULT Event(IDebugEngine2* engine, IDebugProcess2* process, IDebugProgram2* program,
                IDebugThread2* thread, IDebugEvent2* event, REFIID iid, DWORD attributes) override;

 private:
  Handler handler_;
};

}  // namespace debughost::dap
