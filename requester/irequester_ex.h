#pragma once
// IRequesterEx: calls of the Requester service beyond the base protocol, on the same
// object as IRequester (QueryInterface). In-process only: it takes C++ types and is
// not described by the type library. A service that does not know a method answers
// it with a fault, which arrives here as E_FAIL like any failed call.
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

// A frame as "Requester.getFrames" lists it (file as the service sends it).
struct RequesterFrame {
  std::u16string file, where;
  LONG lineno = 0;
  LONG index = -1;  // the frame index its values are inspected by; -1 when it has none
};

// A value as the service lists it, with what the base records cannot hold.
struct RequesterProperty {
  std::u16string name, fullName, value, type;
  bool hasChildren = false;
  LONG childCount = -1;  // -1: the service did not tell
  bool indexed = false;  // children numbered [0], [1], ... (not a dict's keys)
};

// Why and where the program stopped ("Requester.getStopInfo").
struct RequesterStopInfo {
  // "breakpoint", "step", "pause", "exception", "ended", or what the program is doing
  // when it is not stopped ("running", "waiting").
  std::u16string reason;
  LONG threadId = 0;  // the stopped thread's system id
  std::u16string threadName;
  std::vector<LONG> breakpointNumbers;  // the breakpoints that stopped it
  std::u16string exceptionType, exceptionMessage;  // for "exception"
  std::u16string conditionError;  // a breakpoint whose condition failed: why
  bool allThreadsHeld = false;  // every thread of the program waits (a pause)
  bool hasExitCode = false;  // for "ended"
  LONG exitCode = 0;
  // What a resume's answer carried ahead of the calls a debugger makes at every stop
  // (resumeExecutionEx's ahead): the frames with their count, and frame 0's locals.
  bool hasFrames = false;
  std::vector<RequesterFrame> frames;
  LONG numFrames = -1;  // as getStackDepth answers it
  bool hasLocals = false;
  std::vector<RequesterProperty> locals;  // as getContextEx lists "locals" of frame 0
};

// What resumeExecutionEx asks to ride along with the stop information.
inline constexpr DWORD kResumeAheadFrames = 1;
inline constexpr DWORD kResumeAheadLocals = 2;

// Where a breakpoint went ("Requester.addBreakpoint" with the members beyond the base
// protocol).
struct RequesterBreakpointPlacement {
  LONG number = -1;
  LONG line = 0;          // 1-based; moved to the next line with code when needed
  bool verified = true;   // false: it can never be hit; message says why
  std::u16string message;
};

struct RequesterThread {
  LONG id = 0;
  std::u16string name;
};

struct IRequesterEx : IUnknown {
  KX_INTERFACE_ID("8F0C3A52-6D1E-4B7A-9C2D-5E4F1A0B7C61", IUnknown);
  virtual HRESULT getStopInfo(RequesterStopInfo* info) = 0;
  // resumeExecution, with the stop information the answer carries (an empty reason
  // when it carries none) and what ahead (kResumeAhead* bits) asked for, when the
  // service sent it.
  virtual HRESULT resumeExecutionEx(SHORT request, DWORD ahead, RequesterStopInfo* info) = 0;
  // An empty hitCondition or logMessage is not sent.
  virtual HRESULT addBreakpointEx(BSTR filename, LONG lineno, BSTR cond, BSTR hitCondition,
                                  BSTR logMessage, RequesterBreakpointPlacement* out) = 0;
  // Asks the running program to stop where it is; the blocked resume then answers.
  virtual HRESULT pause() = 0;
  virtual HRESULT getThreads(std::vector<RequesterThread>* threads) = 0;
  virtual HRESULT setExceptionStops(bool uncaught, bool raised) = 0;
  // A frame's context or an expression's children, with their child counts; count < 0
  // lists the children as getChildrenInfos does, else the page [start, start + count).
  virtual HRESULT getContextEx(BSTR context, SHORT frame_index,
                               std::vector<RequesterProperty>* out) = 0;
  virtual HRESULT getChildrenPage(SHORT frame_index, BSTR parent_expr, LONG start, LONG count,
                                  std::vector<RequesterProperty>* out) = 0;
  // The frames of a thread of the stopped program (by its system id), innermost first.
  virtual HRESULT getThreadFrames(LONG threadId, std::vector<RequesterFrame>* out) = 0;
  // getDebugPropertyInfo, with what its base record cannot hold: how many children a
  // container has, so that a watched or hovered one can be paged too. statements: text
  // that is no expression runs as statements in the frame (an interactive prompt's).
  virtual HRESULT getDebugPropertyInfoEx(SHORT frame_index, BSTR expr, SHORT radix,
                                         bool statements, RequesterProperty* out) = 0;
};
inline constexpr IID IID_IRequesterEx = IRequesterEx::iid;
