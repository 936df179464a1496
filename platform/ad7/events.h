/*
 * Declares the one-way channel from engine to debugger: the engine calls Event on the callback
 * with an event object, the IID of its specific interface and its attributes. The receiver uses
 * that IID to query the object for the matching interface below, then reads any details that
 * interface offers. Some events carry no data beyond their identity.
 */
#pragma once
// The event callback the debugger hands the engine, and the events the engine sends.
// Each event object answers IDebugEvent2 and its own event interface.
#include "platform/ad7/contract.h"

struct IDebugEventCallback2 : IUnknown {
  KX_INTERFACE_ID("F0A8D270-9484-4F6D-B5C3-DD4E7DE2D195", IUnknown);
  // riidEvent has to name an interface the event object really answers, because the receiver has
  // no other argument here that tells the kinds of event apart.
  virtual HRESULT Event(IDebugEngine2* engine, IDebugProcess2* process, IDebugProgram2* program,
                        IDebugThread2* thread, IDebugEvent2* event, REFIID riidEvent,
                        DWORD attributes) = 0;
};

struct IDebugEvent2 : IUnknown {
  KX_INTERFACE_ID("588DF238-3180-4CA8-9BE6-F0D1E8F0BFB3", IUnknown);
  virtual HRESULT GetAttributes(DWORD* attributes) = 0;
};

// The specific event interfaces derive from IUnknown, not from IDebugEvent2, so moving between the
// two views of one object takes QueryInterface; a pointer cast would land on the wrong vtable.
struct IDebugEngineCreateEvent2 : IUnknown {
  KX_INTERFACE_ID("FE5B734C-759D-4E59-AB04-F103343BDD06", IUnknown);
  virtual HRESULT GetEngine(IDebugEngine2** engine) = 0;
};

// With no members past IUnknown, the IID itself is the whole message.
struct IDebugProgramCreateEvent2 : IUnknown {
  KX_INTERFACE_ID("96CD11EE-ECD4-4E89-957E-B5D496FC4139", IUnknown);
};

struct IDebugLoadCompleteEvent2 : IUnknown {
  KX_INTERFACE_ID("B1844850-1349-45D4-9F12-495212F5EB0B", IUnknown);
};

struct IDebugEntryPointEvent2 : IUnknown {
  KX_INTERFACE_ID("E8414A3E-1642-48EC-829E-5F4040E16DA9", IUnknown);
};

struct IDebugStepCompleteEvent2 : IUnknown {
  KX_INTERFACE_ID("0F7F24C1-74D9-4EA6-A3EA-7EDB2D81441D", IUnknown);
};

struct IDebugBreakpointEvent2 : IUnknown {
  KX_INTERFACE_ID("501C1E21-C557-48B8-BA30-A1EAB0BC4A74", IUnknown);
  virtual HRESULT EnumBreakpoints(IEnumDebugBoundBreakpoints2** breakpoints) = 0;
};

struct IDebugThreadDestroyEvent2 : IUnknown {
  KX_INTERFACE_ID("2C3B7532-A36F-4A6E-9072-49BE649B8541", IUnknown);
  virtual HRESULT GetExitCode(DWORD* exitCode) = 0;
};

struct IDebugProgramDestroyEvent2 : IUnknown {
  KX_INTERFACE_ID("E147E9E3-6440-4073-A7B7-A65592C714B5", IUnknown);
  virtual HRESULT GetExitCode(DWORD* exitCode) = 0;
};

struct IDebugBreakpointBoundEvent2 : IUnknown {
  KX_INTERFACE_ID("1DDDB704-CF99-4B8A-B746-DABB01DD13A0", IUnknown);
  virtual HRESULT GetPendingBreakpoint(IDebugPendingBreakpoint2** pending) = 0;
  virtual HRESULT EnumBoundBreakpoints(IEnumDebugBoundBreakpoints2** bound) = 0;
};
