#pragma once
// The event objects the engine sends. Each answers IDebugEvent2 with its fixed
// attributes and its own event interface.
#include "debughost/module/host_module.h"
#include "platform/ad7/ad7.h"
#include "platform/com/object.h"

#include <utility>

namespace debughost {

template <class EventInterface, DWORD Attributes>
class CDebugEvent : public kx::com::Object<IDebugEvent2, EventInterface> {
 public:
  using event_interface = EventInterface;
  static constexpr DWORD kAttributes = Attributes;
  HRESULT GetAttributes(DWORD* attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = Attributes;
    return S_OK;
  }

 private:
  HostObjectLock lock_;
};

class CEngineCreateEvent : public CDebugEvent<IDebugEngineCreateEvent2, EVENT_ASYNCHRONOUS> {
 public:
  explicit CEngineCreateEvent(IDebugEngine2* engine) : engine_(engine) {}
  HRESULT GetEngine(IDebugEngine2** engine) override { return engine_.CopyTo(engine); }

 private:
  kx::com::ComPtr<IDebugEngine2> engine_;
};

using CProgramCreateEvent = CDebugEvent<IDebugProgramCreateEvent2, EVENT_ASYNCHRONOUS>;
using CLoadCompleteEvent = CDebugEvent<IDebugLoadCompleteEvent2, EVENT_SYNC_STOP>;
using CEntryPointEvent = CDebugEvent<IDebugEntryPointEvent2, EVENT_SYNC_STOP>;
using CStepCompleteEvent = CDebugEvent<IDebugStepCompleteEvent2, EVENT_SYNC_STOP>;

class CBreakpointEvent : public CDebugEvent<IDebugBreakpointEvent2, EVENT_SYNC_STOP> {
 public:
  explicit CBreakpointEvent(IEnumDebugBoundBreakpoints2* breakpoints) : breakpoints_(breakpoints) {}
  HRESULT EnumBreakpoints(IEnumDebugBoundBreakpoints2** breakpoints) override {
    return breakpoints_.CopyTo(breakpoints);
  }

 private:
  kx::com::ComPtr<IEnumDebugBoundBreakpoints2> breakpoints_;
};

// The program's end: exit code 0, whatever the program returned.
class CThreadDestroyEvent : public CDebugEvent<IDebugThreadDestroyEvent2, EVENT_ASYNCHRONOUS> {
 public:
  HRESULT GetExitCode(DWORD* exitCode) override {
    if (!exitCode) return E_POINTER;
    *exitCode = 0;
    return S_OK;
  }
};

class CProgramDestroyEvent : public CDebugEvent<IDebugProgramDestroyEvent2, EVENT_ASYNCHRONOUS> {
 public:
  // The program's own exit code (the session knows it once the program ended).
  explicit CProgramDestroyEvent(DWORD exitCode = 0) : exitCode_(exitCode) {}
  HRESULT GetExitCode(DWORD* exitCode) override {
    if (!exitCode) return E_POINTER;
    *exitCode = exitCode_;
    return S_OK;
  }

 private:
  DWORD exitCode_;
};

class CBreakpointBoundEvent : public CDebugEvent<IDebugBreakpointBoundEvent2, EVENT_ASYNCHRONOUS> {
 public:
  CBreakpointBoundEvent(IDebugPendingBreakpoint2* pending, IEnumDebugBoundBreakpoints2* bound)
      : pending_(pending), bound_(bound) {}
  HRESULT GetPendingBreakpoint(IDebugPendingBreakpoint2** pending) override {
    return pending_.CopyTo(pending);
  }
  HRESULT EnumBoundBreakpoints(IEnumDebugBoundBreakpoints2** bound) override {
    return bound_.CopyTo(bound);
  }

 private:
  kx::com::ComPtr<IDebugPendingBreakpoint2> pending_;
  kx::com::ComPtr<IEnumDebugBoundBreakpoints2> bound_;
};

// Sends one event: Event on the callback with the engine, no process, the program and
// thread given, the event, its IID and attributes. Only a synchronous event that does
// not stop (attributes exactly EVENT_SYNCHRONOUS) then waits, serving the thread's
// messages, until ContinueMessage arrives.
HRESULT SendEvent(IDebugEventCallback2* callback, IDebugEngine2* engine, IDebugProgram2* program,
                  IDebugThread2* thread, IDebugEvent2* event, REFIID iid, DWORD attributes);

// The same for an event object made here: its IID and attributes come from its type.
template <class Event, class... Args>
HRESULT Send(IDebugEventCallback2* callback, IDebugEngine2* engine, IDebugProgram2* program,
             IDebugThread2* thread, Args&&... args) {
  auto event = kx::com::Make<Event>(std::forward<Args>(args)...);
  return SendEvent(callback, engine, program, thread, event.Get(),
                   kx::com::IidOf<typename Event::event_interface>(), Event::kAttributes);
}

}  // namespace debughost
