/*
 * Plays the debugger in the test process and runs the engine thread it debugs through. EngineHost
 * installs the shutdown event and node sink, starts that thread and blocks until a node is
 * published or the start fails. Once attached, TestEventCallback records what the engine sends
 * under a lock and wakes waiting tests. Calls into engine objects go the other way, through
 * OnEngine. Teardown needs a fixed order: release the node on the engine thread, stop and join it,
 * then clear the process-wide hooks.
 */
#include "tests/debugengine/test_debugger.h"

#include "debughost/engine/engine_loop.h"
#include "debughost/host/host_server.h"
#include "debughost/mdm/machine_debug_manager.h"
#include "debughost/module/host_module.h"
#include "platform/com/activation.h"

namespace kxtest {

std::string EventName(REFIID iid) {
  struct Entry {
    const GUID* iid;
    const char* name;
  };
  static const Entry kNames[] = {
      {&IDebugEngineCreateEvent2::iid, "EngineCreate"},
      {&IDebugProgramCreateEvent2::iid, "ProgramCreate"},
      {&IDebugLoadCompleteEvent2::iid, "LoadComplete"},
      {&IDebugEntryPointEvent2::iid, "EntryPoint"},
      {&IDebugStepCompleteEvent2::iid, "StepComplete"},
      {&IDebugBreakpointEvent2::iid, "Breakpoint"},
      {&IDebugThreadDestroyEvent2::iid, "ThreadDestroy"},
      {&IDebugProgramDestroyEvent2::iid, "ProgramDestroy"},
      {&IDebugBreakpointBoundEvent2::iid, "BreakpointBound"},
  };
  // The GUIDs are compared by value, not by address. An event outside the table is still recorded,
  // as "Unknown".
  for (const Entry& e : kNames)
    if (*e.iid == iid) return e.name;
  return "Unknown";
}

HRESULT TestEventCallback::Event(IDebugEngine2* engine, IDebugProcess2* process,
                                 IDebugProgram2* program, IDebugThread2* thread,
                                 IDebugEvent2* event, REFIID iid, DWORD attributes) {
  RecordedEvent r;
  r.name = EventName(iid);
  r.attributes = attributes;
  r.hasEngine = engine != nullptr;
  r.hasProgram = program != nullptr;
  r.hasThread = thread != nullptr;
  r.event = event;
  r.program = program;
  // The object must answer its own event interface.
  ComPtr<IUnknown> own;
  // Mismatches are appended to the name, for example "StepComplete(attributes differ)". A test
  // that compares names then fails and shows the reason, with no separate check.
  if (event && FAILED(event->QueryInterface(iid, own.PutVoid()))) r.name += "(no interface)";
  DWORD attr = 0;
  if (event) event->GetAttributes(&attr);
  if (attr != attributes) r.name += "(attributes differ)";
  {
    std::lock_guard lock(mutex_);
    // The lock covers only the append. It must be free before the engine is answered below, since
    // the mutex is not recursive and the answer may lead to another event.
    events_.push_back(std::move(r));
  }
  changed_.notify_all();
  // Recorded first, then answered, so a waiting test can already see the event when the engine
  // moves on.
  if (attributes == EVENT_SYNCHRONOUS && engine) engine->ContinueFromSynchronousEvent(event);
  (void)process;
  return S_OK;
}

std::vector<RecordedEvent> TestEventCallback::Events() {
  // Callers get a copy, so they can walk it while the engine thread appends more; the copied
  // entries hold their own references.
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> TestEventCallback::Names() {
  std::vector<std::string> names;
  for (auto& e : Events()) names.push_back(e.name);
  return names;
}

bool TestEventCallback::WaitForCount(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_.size() >= count; });
}

bool TestEventCallback::WaitFor(const std::string& name, std::size_t from) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
    // The scan restarts at `from` on each wake-up, and an event that arrived before the call
    // counts too. Pass a mark taken before the action to skip older events.
    for (std::size_t i = from; i < events_.size(); ++i)
      if (events_[i].name == name) return true;
    return false;
  });
}

namespace {

class TestDocumentPosition : public kx::com::Object<IDebugDocumentPosition2> {
 public:
  TestDocumentPosition(std::u16string file, DWORD line) : file_(std::move(file)), line_(line) {}
  HRESULT GetFileName(BSTR* name) override {
    *name = kx::com::AllocBstr(file_);
    return S_OK;
  }
  HRESULT GetDocument(IDebugDocument2**) override { return E_NOTIMPL; }
  HRESULT IsPositionInDocument(IDebugDocument2*) override { return E_NOTIMPL; }
  HRESULT GetRange(TEXT_POSITION* begin, TEXT_POSITION* end) override {
    // An empty range at column 0: the request names a line, not a span of text.
    if (begin) *begin = {line_, 0};
    if (end) *end = {line_, 0};
    return S_OK;
  }

 private:
  std::u16string file_;
  DWORD line_;
};

}  // namespace

HRESULT TestBreakpointRequest::GetRequestInfo(BPREQI_FIELDS fields, BP_REQUEST_INFO* info) {
  *info = {};
  if (fields & BPREQI_BPLOCATION) {
    // The record was zeroed first and dwFields tells the receiver what is filled in. For another
    // location kind only the type is set and the position stays null. Detach leaves the position's
    // reference to whoever clears the record.
    info->dwFields |= BPREQI_BPLOCATION;
    info->bpLocation.bpLocationType = type_;
    if (type_ == BPLT_CODE_FILE_LINE)
      info->bpLocation.bpLocation.bplocCodeFileLine.pDocPos =
          kx::com::Make<TestDocumentPosition>(file_, line_).Detach();
  }
  return S_OK;
}

EngineHost::EngineHost(debughost::CProgram::SessionFactory makeSession) {
  debughost::SetShutdownEvent(shutdown_);
  debughost::mdm::RegisterMachineDebugManager(&mdmCookie_);
  // The sink is in place before the thread starts, because the node is published from that thread.
  // Both callbacks capture this, so they must be cleared before the object dies.
  debughost::mdm::SetProgramNodeSink(
      {[this](IDebugProgramNode2* node) {
         {
           std::lock_guard lock(mutex_);
           node_ = node;
         }
         published_.Set();
       },
       [this](IDebugProgramNode2*) {
         std::lock_guard lock(mutex_);
         removed_ = true;
       }});
  // The thread gets copies of the two events and the factory, so its lambda does not depend on the
  // members.
  win::Event stop = stop_;
  win::Event published = published_;
  thread_ = win::Thread([stop, published, makeSession] {
    bool started = debughost::RunEngineThread(makeSession, stop, [published] { published.Set(); });
    // A failed start publishes no node, so the event is set here instead; otherwise the
    // constructor would wait forever. The caller tells the cases apart by node().
    if (!started) published.Set();
  });
  published_.Wait();
}

EngineHost::~EngineHost() {
  // Without a node the engine may never have started, so no call is sent to its thread.
  if (node()) {
    OnEngine([this] {
      std::lock_guard lock(mutex_);
      node_.Reset();
    });
  }
  stop_.Set();
  // Joined before the sink is removed, so no callback can still be running on this object.
  thread_.Join();
  debughost::mdm::SetProgramNodeSink({});
  debughost::mdm::RevokeMachineDebugManager(mdmCookie_);
  debughost::SetShutdownEvent(win::Event());
}

bool EngineHost::removed() const {
  std::lock_guard lock(mutex_);
  return removed_;
}

HRESULT EngineHost::Attach(TestEventCallback* callback) {
  return OnEngine([&] {
    auto debuggerProgram = kx::com::Make<TestDebuggerProgram>();
    return node()->Attach(debuggerProgram.Get(), callback, ATTACH_REASON_LAUNCH);
  });
}

ComPtr<IDebugProgram2> EngineHost::program() {
  ComPtr<IDebugProgram2> p;
  // The node, the program and the thread are interfaces of one object, so a query on the node is
  // enough.
  OnEngine([&] { node()->QueryInterface(KX_IID_PPV_ARGS(p.Put())); });
  return p;
}

ComPtr<IDebugThread2> EngineHost::thread() {
  ComPtr<IDebugThread2> t;
  OnEngine([&] { node()->QueryInterface(KX_IID_PPV_ARGS(t.Put())); });
  return t;
}

// The engine is reachable only through the recorded create event, so this returns null before
// Attach. With more than one such event, the last one's answer would stand.
ComPtr<IDebugEngine2> EngineHost::engine(TestEventCallback* callback) {
  ComPtr<IDebugEngine2> e;
  for (auto& ev : callback->Events()) {
    ComPtr<IDebugEngineCreateEvent2> create;
    if (ev.event && SUCCEEDED(ev.event->QueryInterface(KX_IID_PPV_ARGS(create.Put()))))
      OnEngine([&] { create->GetEngine(e.Put()); });
  }
  return e;
}

}  // namespace kxtest
