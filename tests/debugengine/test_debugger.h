#pragma once
// A debugger for tests, in the test process: it receives the published program node
// from the machine debug manager stand-in, attaches, records every event the engine
// sends (and answers synchronous ones), and calls into the engine objects on the
// engine thread, as calls from another apartment would arrive.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "debughost/engine/program.h"
#include "platform/ad7/ad7.h"
#include "platform/ad7/not_implemented.h"
#include "platform/com/object.h"
#include "platform/win/event.h"
#include "platform/win/message_queue.h"
#include "platform/win/thread.h"

namespace kxtest {

using kx::com::ComPtr;

// The event's name from its IID, e.g. "EngineCreate", "BreakpointBound".
std::string EventName(REFIID iid);

struct RecordedEvent {
  std::string name;
  DWORD attributes = 0;
  bool hasEngine = false, hasProgram = false, hasThread = false;
  ComPtr<IDebugEvent2> event;
  ComPtr<IDebugProgram2> program;
};

class TestEventCallback : public kx::com::Object<IDebugEventCallback2> {
 public:
  HRESULT Event(IDebugEngine2* engine, IDebugProcess2* process, IDebugProgram2* program,
                IDebugThread2* thread, IDebugEvent2* event, REFIID iid, DWORD attributes) override;

  std::vector<RecordedEvent> Events();
  std::vector<std::string> Names();
  // Waits until `count` events have arrived; false after 60 s (a hang, not a timing check).
  bool WaitForCount(std::size_t count);
  // Waits for the next event at or after index `from` whose name is one of `names`.
  bool WaitFor(const std::string& name, std::size_t from = 0);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

// The debugger's own program object: only its id is asked for.
class TestDebuggerProgram : public kx::com::Object<kx::ad7::ProgramNotImplemented<IDebugProgram2>> {
 public:
  static constexpr GUID kId = kx::com::Guid("0A6F3E52-5D2C-4B55-9E0B-2C1B6F7A1D11");
  HRESULT GetProgramId(GUID* id) override {
    *id = kId;
    return S_OK;
  }
};

// A source-line request: a file and a 0-based line, or another location kind.
class TestBreakpointRequest : public kx::com::Object<IDebugBreakpointRequest2> {
 public:
  TestBreakpointRequest(std::u16string file, DWORD line, BP_LOCATION_TYPE type = BPLT_CODE_FILE_LINE)
      : file_(std::move(file)), line_(line), type_(type) {}
  HRESULT GetLocationType(BP_LOCATION_TYPE* type) override {
    *type = type_;
    return S_OK;
  }
  HRESULT GetRequestInfo(BPREQI_FIELDS fields, BP_REQUEST_INFO* info) override;

 private:
  std::u16string file_;
  DWORD line_;
  BP_LOCATION_TYPE type_;
};

// Runs the engine thread of a host in this process: engine, program and session
// made there, the node published, then the engine loop until shutdown.
class EngineHost {
 public:
  explicit EngineHost(debughost::CProgram::SessionFactory makeSession);
  ~EngineHost();

  // The published node; null when publishing or the session start failed.
  IDebugProgramNode2* node() const { return node_.Get(); }
  bool removed() const;  // RemoveProgramNode was called
  bool ShutdownSignalled() const { return shutdown_.IsSet(); }
  win::ThreadId engineThread() const { return thread_.id(); }

  // Runs f on the engine thread and returns its result.
  template <class F>
  auto OnEngine(F&& f) {
    return win::SendCall(thread_.id(), std::forward<F>(f));
  }

  // Attaches the test debugger: Attach on the node, with the debugger's program.
  HRESULT Attach(TestEventCallback* callback);
  ComPtr<IDebugProgram2> program();
  ComPtr<IDebugThread2> thread();
  ComPtr<IDebugEngine2> engine(TestEventCallback* callback);

 private:
  win::Event shutdown_ = win::Event::Create(win::EventReset::Manual);
  win::Event stop_ = win::Event::Create(win::EventReset::Auto);
  win::Event published_ = win::Event::Create(win::EventReset::Manual);
  mutable std::mutex mutex_;
  ComPtr<IDebugProgramNode2> node_;
  bool removed_ = false;
  DWORD mdmCookie_ = 0;
  win::Thread thread_;
};

}  // namespace kxtest
