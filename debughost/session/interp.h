#pragma once
// IInterp: the debug session as the engine objects see it. One session per host
// process, created by the program object on the engine thread; every operation runs
// on that thread and may block it (ResumeAndWait blocks until the program stops).
// The interface never leaves the process and is not registered.
//
// Text conventions: file paths are narrow (UTF-8, the ANSI code page here) and are
// given as the debugger wrote them; lines are 0-based; frame levels and indexes count
// from 0 = the innermost frame the service lists. Texts for the debugger are UTF-16.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ad7/ad7.h"
#include "platform/com/comptr.h"
#include "platform/com/unknown.h"
#include "requester/irequester_ex.h"

struct IRequester;

// Numbers are the stored values.
enum class SessionState : LONG {
  Connected = 2,     // connected, stopped at the first line, nothing resumed yet
  Stopped = 4,       // the last resume returned, not at a known breakpoint
  AtBreakpoint = 5,  // stopped on a line that has a breakpoint record
  Ended = 8,         // the program has finished or the service is gone
};

// Sent unchanged as the request of the service's resumeExecution.
enum class ResumeRequest : short {
  StepIntoRequest = 1,
  StepOverRequest = 2,
  StepOutRequest = 3,
  ContinueRequest = 4,
};

// One line registered with the service, kept in insertion order. Two records are
// equal when their lines are equal and their files are equal by kx::PathsEqual
// (Windows style: ignoring case; POSIX: exactly, as the file system tells them apart).
struct LineBreakpointRecord {
  std::string file;     // as the debugger gave it
  LONG line = 0;        // 0-based
  short number = -1;    // what addBreakpoint returned; -1 when the service sent none
  // The bound breakpoint that registered the line. The record holds a reference, so a
  // hit on a line whose breakpoint the debugger already let go never names a freed
  // object; RemoveLineBreakpoint and EndSession give it back.
  IDebugBoundBreakpoint2* bound = nullptr;
};

// A frame of another thread of the stopped program, as the debugger shows it.
struct ThreadFrame {
  std::string path;         // the frame's file (checked as the stop's frames are)
  std::u16string function;
  LONG line = 0;            // 1-based
  LONG index = -1;          // the frame index its values are inspected by; -1: none
  // Made by the program object for a frame with an index: its locals and expressions,
  // as a frame of the stopped thread's has them.
  kx::com::ComPtr<IDebugStackFrame2> frame;
};

// A source fetched from the service because no file exists at the reported path.
struct SourceCacheEntry {
  std::string baseName;   // compared case-sensitively
  std::string tempPath;   // file in the private per-user temporary directory
};

struct IInterp : IUnknown {
  KX_INTERFACE_ID("C2A11C1A-B7CF-43B0-8561-676E7497AE54", IUnknown);

  // Releases the requester and marks the session terminated (TerminatedFlag() below
  // then reads true); terminates the Python process this session started if it still
  // runs, with exit code 0. Breakpoint records stay, but give back their references.
  // Every later call that would reach the service fails without touching it.
  virtual HRESULT EndSession() = 0;

  // The script path as the launch text names it (T4), as given.
  virtual HRESULT GetScriptName(std::u16string* name) = 0;

  // E_FAIL for a null file. Calls addBreakpoint with the file's URL (backslashes made
  // slashes, "file:///" in front), line + 1, not temporary, empty condition; on S_OK
  // appends a record (own copy of file, the line, the returned number, bound with a
  // reference). Returns the requester's HRESULT. The same line may be added twice.
  virtual HRESULT AddLineBreakpoint(const char* file, LONG line,
                                    IDebugBoundBreakpoint2* bound) = 0;

  // E_FAIL for a null file. When an equal record exists and the session is not Ended,
  // calls removeBreakpoint with the first one's number (result ignored); then removes
  // every equal record. S_OK also when nothing matched.
  virtual HRESULT RemoveLineBreakpoint(const char* file, LONG line) = 0;

  // E_FAIL for a null out-pointer. *bound = the first equal record's bound breakpoint
  // with a new reference, or null when there is none (or it was given back); S_OK.
  virtual HRESULT FindLineBreakpoint(const char* file, LONG line,
                                     IDebugBoundBreakpoint2** bound) = 0;

  virtual HRESULT SetResumeRequest(ResumeRequest request) = 0;
  virtual HRESULT GetResumeRequest(ResumeRequest* request) = 0;

  // Resumes with the stored request and waits until the program stops or ends.
  // First resume of a session (state Connected): when the first line has a record,
  // becomes AtBreakpoint without resuming. After the resume, hello failing or false
  // gives Ended; requests 1-3 give Stopped; request 4 gives AtBreakpoint when the stop
  // has a record (or the lookup fails), else Stopped.
  virtual HRESULT ResumeAndWait() = 0;

  virtual HRESULT GetSessionState(SessionState* state) = 0;

  // *state always; unless Ended, the current frame's file converted to a path, its
  // function text and 0-based line (no source check). Any out-pointer but state may
  // be null. Fails when the service call fails; *state stays valid.
  //
  // The frame list (getFrames) and the depth (getStackDepth) are read from the
  // service once per stop and serve this, GetFrameCount and GetFrameLocation until
  // the program may have moved: a resume, an assignment, an evaluation or EndSession.
  virtual HRESULT GetStopLocation(SessionState* state, std::string* file,
                                  std::u16string* function, LONG* line) = 0;

  // Number of frames (getStackDepth); -1 from the service gives 0. E_FAIL on failure.
  virtual HRESULT GetFrameCount(LONG* count) = 0;

  // Frame at a level of the stop's list: file converted to a path, then the source
  // check (debughost/frames/source_check.h: an existing path stays; otherwise the
  // source is fetched once per base name into the private temporary directory and
  // that path is given); its function text; lineno - 1. E_INVALIDARG for a level
  // the list does not have; E_FAIL or the requester's HRESULT on failure.
  virtual HRESULT GetFrameLocation(LONG level, std::string* file, std::u16string* function,
                                   LONG* line) = 0;

  // The session's requester with a new reference; E_FAIL (and null) after EndSession.
  virtual HRESULT GetRequester(IRequester** requester) = 0;

  // getDebugPropertyInfo(frameIndex, expression, radix 0): its hasChildren, PropValue
  // and PropType. On failure the outputs are left unchanged and the HRESULT returned.
  virtual HRESULT EvaluateExpression(bool* expandable, std::u16string* value,
                                     std::u16string* type, const char* expression,
                                     LONG frameIndex) = 0;

  // setDebugProperty(frame 0, lhs, rhs, radix 0); the middle text is not sent.
  // Returns the requester's HRESULT.
  virtual HRESULT AssignValue(LPCOLESTR lhs, LPCOLESTR unused, LPCOLESTR rhs) = 0;

  // ReadLaunchParameters, LaunchAndWait, create and connect the requester, hello up
  // to 40 times, redirects (error, output, input), the first step into; shows the
  // start-up message boxes. On failure the host ends the process.
  virtual HRESULT StartSession() = 0;
  virtual HRESULT ReadLaunchParameters() = 0;
  virtual HRESULT LaunchAndWait() = 0;

  // GetStopLocation, then FindLineBreakpoint for it; false when there is no file.
  virtual HRESULT IsBreakpointAtStop(bool* atBreakpoint) = 0;

  // ---- beyond the base operations (a session without them answers E_NOTIMPL) ----

  // As AddLineBreakpoint, with a condition, a hit condition and a log message decided
  // inside the program; *placement tells where the program put it (the record is made
  // for that line) or why it can never be hit (then no record is made).
  virtual HRESULT AddLineBreakpointWithOptions(const char* file, LONG line,
                                               IDebugBoundBreakpoint2* bound,
                                               const std::u16string& condition,
                                               const std::u16string& hitCondition,
                                               const std::u16string& logMessage,
                                               RequesterBreakpointPlacement* placement) {
    (void)file, (void)line, (void)bound, (void)condition, (void)hitCondition, (void)logMessage,
        (void)placement;
    return E_NOTIMPL;
  }
  // Why the program stopped last (read once per stop), or how it ended.
  virtual HRESULT GetStopInfo(RequesterStopInfo* info) {
    (void)info;
    return E_NOTIMPL;
  }
  // The program's exit code once Ended (0 when it is not known).
  virtual LONG GetExitCode() { return 0; }
  // Asks the running program to stop where it is (the resume in progress returns).
  virtual HRESULT Pause() { return E_NOTIMPL; }
  virtual HRESULT GetThreads(std::vector<RequesterThread>* threads) {
    (void)threads;
    return E_NOTIMPL;
  }
  virtual HRESULT SetExceptionStops(bool uncaught, bool raised) {
    (void)uncaught, (void)raised;
    return E_NOTIMPL;
  }
  // The frames of a thread of the stopped program by its system id, innermost first.
  virtual HRESULT GetThreadFrames(LONG threadId, std::vector<ThreadFrame>* frames) {
    (void)threadId, (void)frames;
    return E_NOTIMPL;
  }
  // EvaluateExpression with the whole answer: also how many children a container has
  // (childCount -1 when the program did not tell). statements: text that is no
  // expression runs as statements in the frame, as at an interactive prompt.
  virtual HRESULT EvaluateExpressionEx(const char* expression, LONG frameIndex, bool statements,
                                       RequesterProperty* out) {
    (void)expression, (void)frameIndex, (void)statements, (void)out;
    return E_NOTIMPL;
  }
  // on: every stop's resume brings the locals of its top frame along, for a debugger
  // that lists them at every stop; TakeAheadLocals hands them out once.
  virtual void SetLocalsAhead(bool on) { (void)on; }
  // The locals of frameIndex as the last resume brought them (false: none, or taken
  // already: ask the service). They are taken once: a later look asks again.
  virtual bool TakeAheadLocals(LONG frameIndex, std::vector<RequesterProperty>* out) {
    (void)frameIndex, (void)out;
    return false;
  }
  // Run on the engine thread when the program's process ends while no resume waits
  // for it (killed while stopped); the handler then resumes, which finds it Ended.
  virtual void SetProgramGoneHandler(std::function<void()> handler) { (void)handler; }
};

// The host-wide terminated flag: EndSession sets it; the program object reads it
// (GetProgramId and Continue fail once it is set). Engine thread only, atomic so that
// a test may look at it from elsewhere.
inline std::atomic<bool>& SessionTerminatedFlag() {
  static std::atomic<bool> terminated{false};
  return terminated;
}

// Makes the session object for one launch; nothing is started until StartSession.
// commandLine is the host's whole command line as the launcher gave it: the host's
// path, then the launch text (its tokens separated by line feeds). hostExecutable is
// the path of the host executable, beside which kxcall.py lies; empty means this
// process's own executable. Implemented by the session (CInterp).
HRESULT CreateInterp(std::string_view commandLine, std::string_view hostExecutable,
                     IInterp** session);
