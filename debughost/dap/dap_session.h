#pragma once
// The debugger side of one debug session inside the host: it attaches to the
// published program node through the debugger contracts, turns DAP requests into
// calls on the engine objects and the engine's events into DAP events. Every member
// runs on the engine thread; the connection's reader posts requests there.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debughost/dap/debugger_objects.h"
#include "debughost/engine/program_ex.h"
#include "debughost/dap/wire/connection.h"
#include "platform/ad7/ad7.h"
#include "platform/com/object.h"

namespace debughost::dap {

using kx::dap::Json;

class DapSession : public std::enable_shared_from_this<DapSession> {
 public:
  DapSession(std::shared_ptr<kx::dap::Connection> connection, IDebugProgramNode2* node);
  ~DapSession();

  // True for the commands this session serves; the reader answers any other at once,
  // so that a request the engine cannot do never waits behind a running program.
  static bool Serves(std::string_view command);
  // Text of the error answer for a command that is not served.
  static std::string NotServedText(std::string_view command);

  void Handle(const Json& request);
  // From the reader thread: answers a request that would only wait behind a running
  // program (the engine thread is blocked until it stops). True when answered.
  bool AnswerWhileRunning(const Json& request);
  // The debugger went away: the program is ended as by terminate.
  void PeerGone();

  using Handler = void (DapSession::*)(const Json& request, const Json& args);

  // Requests (the dispatcher has checked what each needs: see kRequests).
  void Initialize(const Json& request, const Json& args);
  void Attach(const Json& request, const Json& args);
  void SetBreakpoints(const Json& request, const Json& args);
  void SetExceptionBreakpoints(const Json& request, const Json& args);
  void ConfigurationDone(const Json& request, const Json& args);
  void Threads(const Json& request, const Json& args);
  void Pause(const Json& request, const Json& args);
  void StackTrace(const Json& request, const Json& args);
  void Scopes(const Json& request, const Json& args);
  void Variables(const Json& request, const Json& args);
  void Evaluate(const Json& request, const Json& args);
  void SetVariable(const Json& request, const Json& args);
  void Continue(const Json& request, const Json& args);
  void Next(const Json& request, const Json& args);
  void StepIn(const Json& request, const Json& args);
  void StepOut(const Json& request, const Json& args);
  void Terminate(const Json& request, const Json& args);
  void Disconnect(const Json& request, const Json& args);

 private:
  struct Breakpoint {
    long long id = 0;
    int line = 0;  // 1-based, as the editor gave it
    kx::com::ComPtr<IDebugPendingBreakpoint2> pending;
    kx::com::ComPtr<IDebugBoundBreakpoint2> bound;
    bool verified = false;
    std::string condition, hitCondition, logMessage;
  };
  struct Frame {
    kx::com::ComPtr<IDebugStackFrame2> frame;
    std::string name, path;
    int line = 0;  // 1-based
  };
  struct Variable {
    kx::com::ComPtr<IDebugProperty2> property;
    long long frameId = 0;
    int frameIndex = 0;
    bool localsRoot = false;
    std::map<std::string, std::string> fullNames;  // child name -> expression
  };

  // Engine events.
  void OnEvent(IDebugEngine2* engine, IDebugEvent2* event, REFIID iid);
  void ReportStop(const std::string& reason, const std::vector<long long>& breakpointIds = {});
  // A stop the engine reported: the program's own account of it, when it gives one.
  void ReportProgramStop(const std::string& engineReason, const std::vector<long long>& breakpointIds);

  // Helpers.
  Json MakeThreadsBody();
  bool RequireAttached(const Json& request);
  bool RequireStopped(const Json& request);
  void Resume(const Json& request, int kind);  // -1 continue, else a STEPKIND
  void EndProgram();
  void ForgetStop();
  // The stack of the current stop, enumerated once per stop and per name format.
  bool LoadStack(FRAMEINFO_FLAGS nameFields, std::string* error);
  // Reads the stack of stop `stop` (a stopCount_) ahead of the debugger's request,
  // in the name format it asked for last; nothing once the program moved on.
  void PrefetchStack(long long stop);
  // The frame of this stop with that id: the stopped thread's (*index its level) or
  // another thread's as OtherThreadStack showed it (*index -1); null when unknown.
  const Frame* FindFrame(long long frameId, int* index) const;
  void OtherThreadStack(const Json& request, const Json& args, long long thread);
  long long FrameId(std::size_t index) const { return stopBase_ + static_cast<long long>(index); }
  long long AddVariable(Variable v);
  // Evaluates text in a frame; the property, or null with *error set.
  // statements: the text may also be statements, run in the frame (the debug console's).
  kx::com::ComPtr<IDebugProperty2> EvaluateIn(IDebugStackFrame2* frame, const std::string& text,
                                              UINT radix, std::string* error,
                                              bool statements = false);
  Json DescribeProperty(IDebugProperty2* property, UINT radix, long long frameId, int frameIndex,
                        std::string* errorText);
  std::vector<long long> BreakpointIdsFor(IEnumDebugBoundBreakpoints2* bound) const;

  void Reply(const Json& request, Json body = Json::object());
  // A body already written as JSON text (a large listing).
  void ReplyText(const Json& request, std::string_view body);
  void Fail(const Json& request, const std::string& message);
  void Emit(const std::string& event, Json body = Json::object());

  std::shared_ptr<kx::dap::Connection> connection_;
  kx::com::ComPtr<IDebugProgramNode2> node_;
  kx::com::ComPtr<IDebugProgram2> program_;
  kx::com::ComPtr<IDebugThread2> thread_;
  kx::com::ComPtr<IDebugEngine2> engine_;
  kx::com::ComPtr<CEventCallback> callback_;
  DWORD threadId_ = 1;

  bool attached_ = false;
  bool stopOnEntry_ = true;
  bool configured_ = false;
  bool stopped_ = false;  // stopped at a line: the program can be inspected
  bool ended_ = false;
  // Shared with the reader thread.
  std::atomic<bool> running_{false};
  std::mutex threadsMutex_;
  Json threadsBody_;  // the answer to threads, once attached

  std::map<std::string, std::vector<Breakpoint>> breakpoints_;  // by path as given
  long long nextBreakpointId_ = 1;

  long long stopBase_ = 0;  // frame ids of the current stop start here
  long long nextOtherFrame_ = 0;  // other threads' frames shown in this stop
  long long stopCount_ = 0;
  std::vector<Frame> stack_;
  std::map<long long, Frame> otherFrames_;  // other threads' frames shown in this stop, by id
  bool invalidatedEvent_ = false;  // the client takes `invalidated` (statements changed values)
  FRAMEINFO_FLAGS stackFields_ = 0;
  bool stackLoaded_ = false;
  std::map<long long, Variable> variables_;
  long long nextVariable_ = 1;
};

}  // namespace debughost::dap
