#pragma once
// What a debugger asks of the program beyond the debugger contracts: pause, the
// program's own threads, why it stopped, and stops on exceptions. Our own interface,
// answered by QueryInterface on the program object; each call runs on the engine
// thread like every other (pause while the program runs too: the engine thread
// serves posted calls while the resume waits, see session/resume_worker.h).
#include <vector>

#include "platform/com/unknown.h"
#include "debughost/session/interp.h"
#include "requester/irequester_ex.h"

struct IProgramRunControlEx : IUnknown {
  KX_INTERFACE_ID("A4C71E09-3B6D-4F25-9D8E-71B0C2A95F3E", IUnknown);
  // Asks the running program to stop where it is; the stop comes as a step-complete
  // event whose stop information says "pause".
  virtual HRESULT Pause() = 0;
  // Why the program stopped last; E_FAIL when the program does not say.
  virtual HRESULT GetStopInfo(RequesterStopInfo* info) = 0;
  virtual HRESULT GetProgramThreads(std::vector<RequesterThread>* threads) = 0;
  virtual HRESULT SetExceptionStops(bool uncaught, bool raised) = 0;
  // The debugger lists the top frame's locals at every stop: each resume brings them
  // along, so that the listing needs no call of its own.
  virtual HRESULT SetLocalsAhead(bool on) = 0;
  // The stack of another thread of the stopped program (by its system id).
  virtual HRESULT GetThreadFrames(LONG threadId, std::vector<ThreadFrame>* frames) = 0;
};
