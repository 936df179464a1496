/*
 * Declares the abstract contracts that breakpoint objects use to reach one another. A request
 * describes where and under what conditions to stop; a pending breakpoint hands that request back
 * and enumerates the bound and error breakpoints that came of it; a bound breakpoint leads back to
 * its pending one and onward to its resolution. There is no state or logic here, but the
 * declaration order fixes the vtable slots, so moving or inserting a member changes which function
 * an existing binary caller reaches.
 */
#pragma once
// Breakpoints: the debugger's request, the pending breakpoint made for it, the bound
// breakpoint it binds to, and where that bound breakpoint resolved.
#include "platform/ad7/contract.h"

struct IDebugBreakpointRequest2 : IUnknown {
  KX_INTERFACE_ID("3553CECD-F498-4067-9FDD-195F70DE51ED", IUnknown);
  virtual HRESULT GetLocationType(BP_LOCATION_TYPE* type) = 0;
  // fields is a mask of BPREQI_ bits naming the members wanted, and the record's own dwFields says
  // which were filled, so a reader tests dwFields before using a member.
  virtual HRESULT GetRequestInfo(BPREQI_FIELDS fields, BP_REQUEST_INFO* info) = 0;
};

// A position in a source file, as the debugger names a file-line location.
struct IDebugDocumentPosition2 : IUnknown {
  KX_INTERFACE_ID("486F37BD-B265-4E01-AA78-B331A340CC36", IUnknown);
  virtual HRESULT GetFileName(BSTR* fileName) = 0;
  virtual HRESULT GetDocument(IDebugDocument2** document) = 0;
  virtual HRESULT IsPositionInDocument(IDebugDocument2* document) = 0;
  // Either pointer may be null when the caller wants only one end.
  virtual HRESULT GetRange(TEXT_POSITION* begin, TEXT_POSITION* end) = 0;
};

struct IDebugPendingBreakpoint2 : IUnknown {
  KX_INTERFACE_ID("7779B32C-33CB-4D58-9C51-4F488BC5B17E", IUnknown);
  virtual HRESULT CanBind(IEnumDebugErrorBreakpoints2** errors) = 0;
  virtual HRESULT Bind() = 0;
  // Unlike the bound breakpoint's GetState, which yields a bare enum value, this fills a record
  // that pairs the state with a flags word.
  virtual HRESULT GetState(PENDING_BP_STATE_INFO* state) = 0;
  virtual HRESULT GetBreakpointRequest(IDebugBreakpointRequest2** request) = 0;
  virtual HRESULT Virtualize(BOOL virtualize) = 0;
  virtual HRESULT Enable(BOOL enable) = 0;
  // The record arrives by value, but the copy shares its BSTRs and thread pointer with the caller;
  // an implementation that keeps them past the call needs its own string copies and its own
  // reference on the thread.
  virtual HRESULT SetCondition(BP_CONDITION condition) = 0;
  virtual HRESULT SetPassCount(BP_PASSCOUNT passCount) = 0;
  virtual HRESULT EnumBoundBreakpoints(IEnumDebugBoundBreakpoints2** bound) = 0;
  virtual HRESULT EnumErrorBreakpoints(BP_ERROR_TYPE type,
                                       IEnumDebugErrorBreakpoints2** errors) = 0;
  virtual HRESULT Delete() = 0;
};

struct IDebugBoundBreakpoint2 : IUnknown {
  KX_INTERFACE_ID("747E049B-708B-433F-A35E-D3879E563455", IUnknown);
  virtual HRESULT GetPendingBreakpoint(IDebugPendingBreakpoint2** pending) = 0;
  virtual HRESULT GetState(BP_STATE* state) = 0;
  virtual HRESULT GetHitCount(DWORD* hitCount) = 0;
  virtual HRESULT GetBreakpointResolution(IDebugBreakpointResolution2** resolution) = 0;
  virtual HRESULT Enable(BOOL enable) = 0;
  virtual HRESULT SetHitCount(DWORD hitCount) = 0;
  virtual HRESULT SetCondition(BP_CONDITION condition) = 0;
  virtual HRESULT SetPassCount(BP_PASSCOUNT passCount) = 0;
  virtual HRESULT Delete() = 0;
};

struct IDebugBreakpointResolution2 : IUnknown {
  KX_INTERFACE_ID("AC9CD90D-4F18-4A83-8185-EA163A4CAA56", IUnknown);
  virtual HRESULT GetBreakpointType(BP_TYPE* type) = 0;
  virtual HRESULT GetResolutionInfo(BPRESI_FIELDS fields, BP_RESOLUTION_INFO* info) = 0;
};

struct IEnumDebugBoundBreakpoints2 : IUnknown {
  KX_INTERFACE_ID("0F6B37E0-FCFE-44D9-9112-394CA9B92114", IUnknown);
  // Follows the COM enumerator convention: up to count pointers are written to the caller's array,
  // S_FALSE means fewer than count were delivered, and the caller releases the pointers it
  // received.
  virtual HRESULT Next(ULONG count, IDebugBoundBreakpoint2** breakpoints, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumDebugBoundBreakpoints2** clone) = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;
};
