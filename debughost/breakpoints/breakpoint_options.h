#pragma once
// What a line breakpoint carries beyond its place, where the debugger contracts have
// no member for it: the log message of a request, and where the program put a bound
// breakpoint (or why it can never be hit). Both are our own interfaces, answered by
// QueryInterface next to the contract's own.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "requester/irequester_ex.h"

// On a breakpoint request: a message the program prints (with {expression} fields
// filled in) instead of stopping.
struct IBreakpointLogMessage : IUnknown {
  KX_INTERFACE_ID("3B9E6C14-2F7A-4D8B-A1C3-9E0D5F2B6A47", IUnknown);
  virtual HRESULT GetLogMessage(BSTR* message) = 0;
};

// On a bound breakpoint: the line the program put it on (1-based), whether it can be
// hit, and the program's word about it (a move to the next line with code, a file that
// does not exist).
struct IBoundBreakpointPlacement : IUnknown {
  KX_INTERFACE_ID("6D2A8F31-5C4E-4B19-8E7A-0F3C1D9B2E58", IUnknown);
  virtual HRESULT GetPlacement(RequesterBreakpointPlacement* placement) = 0;
};
