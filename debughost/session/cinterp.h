#pragma once
// CInterp: the debug session (see interp.h). Everything that touches the debugged
// Python program goes through here: the launch parameters, starting Python with
// kxcall.py, the handshake, the requester client, run control and the breakpoint
// list.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "debughost/session/handshake.h"
#include "debughost/session/interp.h"
#include "debughost/session/exit_watch.h"
#include "debughost/session/resume_worker.h"
#include "debughost/session/launch_parameters.h"
#include "debughost/session/stop_frames.h"
#include "platform/com/object.h"
#include "platform/win/process.h"
#include "platform/win/timeout.h"
#include "requester/irequester.h"

namespace debughost {

inline constexpr char kRequesterProgId[] = "kxrequester.Requester.1";

// The timings and rules of a session. The defaults are the real ones; tests shorten
// the waits or count the sleeps.
struct SessionOptions {
  win::Millis handshakeTimeout = 3000;  // before the wait dialog shows (0 in remote mode)
  win::Millis dialogPollInterval = 10;
  int helloAttempts = 40;
  win::Millis helloRetryDelay = 1000;   // after each failed hello
  std::function<void(win::Millis)> sleep;  // empty: the thread really sleeps
  // The style of the file names exchanged with the debugger and the service: file
  // URLs, stop locations and breakpoint equality.
  kx::PathStyle pathStyle = kx::NativePathStyle();
  // The key the program proves its handshake with. Empty: the launching side's
  // (KESTRIX_SESSION_KEY in this process's environment), else a fresh one; in remote
  // mode the user's remote key file.
  std::string sessionKey;
};

class CInterp : public kx::com::Object<IInterp> {
 public:
  // commandLine and hostExecutable as CreateInterp takes them (interp.h).
  CInterp(std::string commandLine, std::string hostExecutable, SessionOptions options = {});
  ~CInterp() override;

  HRESULT EndSession() override;
  HRESULT GetScriptName(std::u16string* name) override;
  HRESULT AddLineBreakpoint(const char* file, LONG line, IDebugBoundBreakpoint2* bound) override;
  HRESULT RemoveLineBreakpoint(const char* file, LONG line) override;
  HRESULT FindLineBreakpoint(const char* file, LONG line, IDebugBoundBreakpoint2** bound) override;
  HRESULT SetResumeRequest(ResumeRequest request) override;
  HRESULT GetResumeRequest(ResumeRequest* request) override;
  HRESULT ResumeAndWait() override;
  HRESULT GetSessionState(SessionState* state) override;
  HRESULT GetStopLocation(SessionState* state, std::string* file, std::u16string* function,
                          LONG* line) override;
  HRESULT GetFrameCount(LONG* count) override;
  HRESULT GetFrameLocation(LONG level, std::string* file, std::u16string* function,
                           LONG* line) override;
  HRESULT GetRequester(IRequester** requester) override;
  HRESULT EvaluateExpression(bool* expandable, std::u16string* value, std::u16string* type,
                             const char* expression, LONG frameIndex) override;
  HRESULT AssignValue(LPCOLESTR lhs, LPCOLESTR unused, LPCOLESTR rhs) override;
  HRESULT StartSession() override;
  HRESULT ReadLaunchParameters() override;
  HRESULT LaunchAndWait() override;
  HRESULT IsBreakpointAtStop(bool* atBreakpoint) override;
  HRESULT AddLineBreakpointWithOptions(const char* file, LONG line, IDebugBoundBreakpoint2* bound,
                                       const std::u16string& condition,
                                       const std::u16string& hitCondition,
                                       const std::u16string& logMessage,
                                       RequesterBreakpointPlacement* placement) override;
  HRESULT GetStopInfo(RequesterStopInfo* info) override;
  LONG GetExitCode() override { return exitCode_; }
  HRESULT Pause() override;
  HRESULT GetThreads(std::vector<RequesterThread>* threads) override;
  HRESULT SetExceptionStops(bool uncaught, bool raised) override;
  HRESULT GetThreadFrames(LONG threadId, std::vector<ThreadFrame>* frames) override;
  HRESULT EvaluateExpressionEx(const char* expression, LONG frameIndex, bool statements,
                               RequesterProperty* out) override;
  void SetProgramGoneHandler(std::function<void()> handler) override;
  void SetLocalsAhead(bool on) override { localsAhead_ = on; }
  bool TakeAheadLocals(LONG frameIndex, std::vector<RequesterProperty>* out) override;

  // What the session learnt, for diagnostics and tests.
  const LaunchParameters& parameters() const { return params_; }
  const std::string& hostDirectory() const { return hostDirectory_; }
  // The port the listener was bound to (the launch's port, or the one picked for 0).
  std::uint16_t listenerPort() const { return listenerPort_; }
  const std::string& machine() const { return machine_; }
  const std::string& port() const { return port_; }
  const std::string& cookie() const { return cookie_; }
  // The Python process this session started; empty in remote mode.
  const win::Process& pythonProcess() const { return python_; }
  // The command line it was started with.
  const std::string& pythonCommandLine() const { return pythonCommandLine_; }
  const std::list<LineBreakpointRecord>& breakpoints() const { return breakpoints_; }

 private:
  // The key the program must prove its handshake with (see SessionOptions).
  std::string SessionKey() const;
  HRESULT Connect();
  HRESULT HelloUntilAnswered();
  HRESULT Redirect();
  void Sleep(win::Millis ms) const;
  std::list<LineBreakpointRecord>::iterator FindRecord(const std::string& file, LONG line);
  void ReleaseBoundBreakpoints();
  // The resume itself: on the worker when the service has the calls beyond the base
  // protocol (the engine thread then serves posted calls meanwhile), else here.
  void Resume(ResumeRequest request);
  // Reads why the program stopped (or how it ended) once per stop.
  void ReadStopInfo();
  // Whatever was read of the current stop is stale once the program may have moved.
  void ForgetStop();
  void NoteEnd();

  const std::string commandLine_;
  const std::string hostExecutable_;
  const SessionOptions options_;

  LaunchParameters params_;
  std::string hostDirectory_;
  std::uint16_t listenerPort_ = 0;
  std::string machine_ = "localhost";
  std::string port_;
  std::string cookie_;
  kx::com::ComPtr<IRequester> requester_;
  kx::com::ComPtr<IRequesterEx> requesterEx_;  // null for a service of the base protocol
  std::unique_ptr<ResumeWorker> worker_;
  RequesterStopInfo stopInfo_;
  bool stopInfoRead_ = false;
  LONG exitCode_ = 0;
  ExitWatch exitWatch_;
  bool gone_ = false;  // the process ended while the program stood stopped
  win::Process python_;
  std::string pythonCommandLine_;
  SessionState state_ = SessionState::Connected;
  ResumeRequest resume_ = ResumeRequest::ContinueRequest;
  std::list<LineBreakpointRecord> breakpoints_;
  std::vector<SourceCacheEntry> sourceCache_;
  StopFrames stopFrames_;  // the stack of the current stop, forgotten when it may change
  bool localsAhead_ = false;
  std::optional<std::vector<RequesterProperty>> aheadLocals_;  // frame 0's, from the resume
};

}  // namespace debughost
