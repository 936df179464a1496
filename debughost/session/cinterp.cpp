#include "debughost/session/cinterp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/fileurl.h"
#include "platform/win/codepage.h"
#include "common/session_proof.h"
#include "common/text.h"
#include "debughost/frames/source_check.h"
#include "debughost/host/registration.h"
#include "debughost/session/python_command.h"
#include "debughost/session/requester_records.h"
#include "debughost/session/handshake_wait.h"
#include "debughost/session/traced_requester.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/win/ui.h"

namespace debughost {

using kx::com::Bstr;
using kx::com::ComPtr;

namespace {

constexpr char kHostCaption[] = "Debugging Host";
constexpr char kPythonHostCaption[] = "Python Debugging Host";

void ShowStartupMessage(std::string_view text, std::string_view caption = kHostCaption) {
  win::MessageBox(caption, text, win::Buttons::Ok);
}

// A start-up step that failed with one of the "Error trying to connect" reasons.
struct ConnectFailure {
  const char* reason;
};
// The session key could not be had (the remote key file is unreadable or open to others).
struct KeyFailure {
  std::string reason;
};
// A start-up step that failed with an HRESULT and no reason of its own.
struct HResultFailure {
  HRESULT hr;
};

Bstr WideBstr(std::string_view ansi) {
  Bstr b(kx::AnsiToWide(ansi));
  if (!b.Get()) throw HResultFailure{E_OUTOFMEMORY};
  return b;
}

std::string HexResult(HRESULT hr) {
  char text[64];
  std::snprintf(text, sizeof text, "Error 0x%lx connecting to debug server",
                static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
  return text;
}

}  // namespace

CInterp::CInterp(std::string commandLine, std::string hostExecutable, SessionOptions options)
    : commandLine_(std::move(commandLine)),
      hostExecutable_(std::move(hostExecutable)),
      options_(std::move(options)) {}

CInterp::~CInterp() { ReleaseBoundBreakpoints(); }

void CInterp::Sleep(win::Millis ms) const {
  if (options_.sleep)
    options_.sleep(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- start-up -------------------------------------------------------------------

HRESULT CInterp::ReadLaunchParameters() {
  std::string exe = hostExecutable_.empty() ? ModulePath() : hostExecutable_;
  if (exe.empty()) return E_FAIL;
  // The host's own folder follows this machine's rules whatever style the debugger's
  // file names are in: on POSIX it is not lower-cased, or kxcall.py would not open.
  hostDirectory_ = kx::FoldPathCase(kx::DriveAndDirectory(exe));
  params_ = ParseLaunchParameters(commandLine_);
  machine_ = "localhost";
  return S_OK;
}

std::string CInterp::SessionKey() const {
  if (!options_.sessionKey.empty()) return options_.sessionKey;
  // A remote program cannot see this environment: the user gave it the key file.
  if (params_.remote) {
    try {
      return kx::RemoteSessionKey();
    } catch (const std::runtime_error& e) {
      throw KeyFailure{e.what()};
    }
  }
  if (const char* given = std::getenv(kx::kSessionKeyVariable); given && std::strlen(given) >= 32)
    return given;
  return kx::NewSessionKey();
}

HRESULT CInterp::LaunchAndWait() {
  win::Event received = win::Event::Create(win::EventReset::Auto);
  const std::string key = SessionKey();
  std::unique_ptr<HandshakeListener> listener;
  try {
    listener = std::make_unique<HandshakeListener>(params_.listenerPort, params_.remote, key);
    listener->Start(received);
  } catch (const win::SocketError&) {
    // A port that cannot be bound brings no connection: the dialog stays until Cancel.
    listener.reset();
  }
  listenerPort_ = listener ? listener->port() : params_.listenerPort;
  // A launch without a port lets the listener pick one; the program must hear which.
  std::string portText = params_.listenerPortText;
  if (params_.listenerPort == 0 && listener) portText = std::to_string(listenerPort_);

  win::Millis timeout = 0;
  if (!params_.remote) {
    pythonCommandLine_ = BuildPythonCommandLine(params_, hostDirectory_, portText);
    win::ProcessOptions start;
    start.command_line = pythonCommandLine_;
    start.working_directory = std::string(kx::TrimBlanks(params_.workingDirectory));
    start.show_console = params_.showConsole;
    // A console of its own: out of reach of this terminal's interrupt key. A shown
    // console shares the terminal, so the program stays in its foreground group.
    start.new_process_group = !params_.showConsole;
    // The key goes through the environment, which other users cannot read.
    std::vector<std::string> env = win::CurrentEnvironment();
    win::SetEnvironmentValue(env, kx::kSessionKeyVariable, key);
    start.environment = std::move(env);
    try {
      python_ = win::Process::Start(start);
    } catch (const win::ProcessError&) {
      ShowStartupMessage("Failed to create Python Debug server ", kPythonHostCaption);
      return E_FAIL;
    }
    timeout = options_.handshakeTimeout;
  }

  // An interpreter that ended will never connect: no waiting for it. (Without a
  // listener nothing can connect anyway, and the dialog waits for Cancel.)
  std::function<bool()> ended;
  if (python_ && listener)
    ended = [this, &listener] {
      if (python_.IsRunning()) return false;
      listener->Settle(1000);
      return true;
    };
  if (!WaitForHandshake(received, timeout, listenerPort_, options_.dialogPollInterval, ended)) {
    if (listener) listener->Cancel();
    if (ended && !python_.IsRunning())
      ShowStartupMessage("The Python interpreter ended (exit code " + std::to_string(python_.ExitCode()) +
                         ") before the program connected to the debugger.");
    return E_FAIL;
  }
  Handshake h = ParseHandshake(listener->Text());
  machine_ = std::move(h.machine);
  port_ = std::move(h.port);
  cookie_ = std::move(h.cookie);
  return S_OK;
}

HRESULT CInterp::HelloUntilAnswered() {
  HRESULT hr = E_FAIL;
  for (int attempt = 0; attempt < options_.helloAttempts; ++attempt) {
    LONG alive = 0;
    hr = requester_->hello(&alive);
    if (hr == S_OK) return S_OK;
    Sleep(options_.helloRetryDelay);
  }
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CInterp::Redirect() {
  if (params_.stderrPort != 0) requester_->redirectStderr(params_.stderrPort);
  if (params_.stdoutPort != 0) requester_->redirectStdOut(params_.stdoutPort);
  if (params_.stdinPort != 0) {
    HRESULT hr = requester_->redirectStdin(params_.stdinPort);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CInterp::Connect() {
  ComPtr<IRequester> requester;
  if (FAILED(kx::com::CreateInstance(kRequesterProgId, requester.Put())) || !requester)
    throw ConnectFailure{"failed to create requester"};
  requester_ = TracedRequester(requester.Get());
  requester->QueryInterface(KX_IID_PPV_ARGS(requesterEx_.Put()));
  Bstr machine = WideBstr(machine_);
  Bstr port = WideBstr(port_);
  Bstr cookie = WideBstr(cookie_);
  if (FAILED(requester_->connect(machine, port, cookie)))
    throw ConnectFailure{"failed to connect to debug server"};

  HRESULT hr = HelloUntilAnswered();
  if (FAILED(hr)) {
    ShowStartupMessage("Error connecting to Debug server 10 attempts ");
    return hr;
  }
  hr = Redirect();
  if (FAILED(hr)) return hr;

  // The first step into stops the program at its first line.
  LONG alive = 0;
  if (FAILED(requester_->resumeExecution(static_cast<SHORT>(ResumeRequest::StepIntoRequest))) ||
      FAILED(requester_->hello(&alive)))
    return E_FAIL;
  ReadStopInfo();
  return S_OK;
}

HRESULT CInterp::StartSession() {
  state_ = SessionState::Connected;
  resume_ = ResumeRequest::ContinueRequest;
  try {
    if (FAILED(ReadLaunchParameters())) throw ConnectFailure{"Failed on GetCMDLineParams()"};
    HRESULT hr = LaunchAndWait();
    if (FAILED(hr)) return hr;
    return Connect();
  } catch (const ConnectFailure& f) {
    ShowStartupMessage(std::string("Error trying to connect to debug server: ") + f.reason);
    return E_FAIL;
  } catch (const KeyFailure& f) {
    ShowStartupMessage(std::string("Error trying to connect to debug server: ") + f.reason);
    return E_FAIL;
  } catch (const HResultFailure& f) {
    ShowStartupMessage(HexResult(f.hr));
    return f.hr;
  } catch (...) {
    ShowStartupMessage("Debug: Got an unexpected error during startup!");
    return E_FAIL;
  }
}

HRESULT CInterp::EndSession() {
  exitWatch_.Stop();
  requester_.Reset();
  requesterEx_.Reset();
  worker_.reset();
  ForgetStop();
  SessionTerminatedFlag() = true;
  if (python_ && python_.IsRunning()) python_.Terminate(0);
  ReleaseBoundBreakpoints();
  return S_OK;
}

HRESULT CInterp::GetScriptName(std::u16string* name) {
  if (!name) return E_POINTER;
  *name = kx::AnsiToWide(params_.script);
  return S_OK;
}

// ---- run control ----------------------------------------------------------------

HRESULT CInterp::SetResumeRequest(ResumeRequest request) {
  resume_ = request;
  return S_OK;
}

HRESULT CInterp::GetResumeRequest(ResumeRequest* request) {
  if (!request) return E_POINTER;
  *request = resume_;
  return S_OK;
}

HRESULT CInterp::GetSessionState(SessionState* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT CInterp::ResumeAndWait() {
  // After EndSession nothing reaches the service: the program counts as gone.
  if (!requester_) {
    state_ = SessionState::Ended;
    return S_OK;
  }
  if (gone_) {
    NoteEnd();
    state_ = SessionState::Ended;
    return S_OK;
  }
  if (state_ == SessionState::Connected) {
    // The program stands on its first line: a breakpoint there is hit without resuming.
    bool atBreakpoint = false;
    if (FAILED(IsBreakpointAtStop(&atBreakpoint))) {
      // A program that ended during its first step (a syntax error, an exit at import)
      // has no first line to stand on; without this the debugger would wait forever.
      LONG alive = 0;
      if (FAILED(requester_->hello(&alive)) || !alive) {
        NoteEnd();
        state_ = SessionState::Ended;
        return E_FAIL;
      }
      // Alive but its place cannot be read: report it stopped rather than leave the
      // debugger waiting for an event that never comes.
      state_ = SessionState::Stopped;
      return E_FAIL;
    }
    if (atBreakpoint) {
      state_ = SessionState::AtBreakpoint;
      return S_OK;
    }
  }
  // Blocks until the program stops again or ends; whatever was read of the old stop
  // is stale from here on.
  ForgetStop();
  stopInfoRead_ = false;
  Resume(resume_);
  // Terminated while it ran: the program is gone.
  if (!requester_) {
    state_ = SessionState::Ended;
    return S_OK;
  }

  // An answer that says the program stands stopped tells what the hello would: it
  // is alive. Any other answer (the end, or none) is checked with the hello.
  const bool saysStopped =
      stopInfoRead_ && (stopInfo_.reason == u"breakpoint" || stopInfo_.reason == u"step" ||
                        stopInfo_.reason == u"pause" || stopInfo_.reason == u"exception");
  if (!saysStopped) {
    LONG alive = 0;
    HRESULT hr = requester_->hello(&alive);
    if (FAILED(hr) || !alive) {
      NoteEnd();
      state_ = SessionState::Ended;
      return S_OK;
    }
  }
  if (!stopInfoRead_) ReadStopInfo();
  if (stopInfoRead_) {
    // The program says why it stopped: a breakpoint is one also when a step met it,
    // and a false condition never got this far.
    state_ = stopInfo_.reason == u"breakpoint" ? SessionState::AtBreakpoint : SessionState::Stopped;
    return S_OK;
  }
  switch (resume_) {
    case ResumeRequest::StepIntoRequest:
    case ResumeRequest::StepOverRequest:
    case ResumeRequest::StepOutRequest:
      state_ = SessionState::Stopped;
      break;
    case ResumeRequest::ContinueRequest: {
      SessionState now = state_;
      std::string file;
      LONG line = 0;
      // A stop whose place cannot be read is no breakpoint hit: there would be no
      // bound breakpoint to name.
      bool known = SUCCEEDED(GetStopLocation(&now, &file, nullptr, &line));
      state_ = known && FindRecord(file, line) != breakpoints_.end() ? SessionState::AtBreakpoint
                                                                     : SessionState::Stopped;
      break;
    }
  }
  return S_OK;
}

HRESULT CInterp::GetStopLocation(SessionState* state, std::string* file, std::u16string* function,
                                 LONG* line) {
  if (!state) return E_POINTER;
  *state = state_;
  if (state_ == SessionState::Ended) return S_OK;
  if (!requester_) return E_FAIL;
  // The current frame is the first of the stop's list (what getCurrentFrame would
  // fetch the whole list for).
  const StopFrame* f = nullptr;
  HRESULT hr = stopFrames_.FrameAt(requester_.Get(), options_.pathStyle, 0, &f);
  if (FAILED(hr)) return hr;
  if (file) *file = f->path;
  if (function) *function = f->function;
  if (line) *line = f->lineno - 1;
  return S_OK;
}

HRESULT CInterp::IsBreakpointAtStop(bool* atBreakpoint) {
  if (!atBreakpoint) return E_POINTER;
  *atBreakpoint = false;
  SessionState state = state_;
  std::string file;
  LONG line = 0;
  HRESULT hr = GetStopLocation(&state, &file, nullptr, &line);
  if (FAILED(hr)) return hr;
  if (state == SessionState::Ended || file.empty()) return S_OK;
  *atBreakpoint = FindRecord(file, line) != breakpoints_.end();
  return S_OK;
}

// ---- frames and values ----------------------------------------------------------

HRESULT CInterp::GetFrameCount(LONG* count) {
  if (!count) return E_POINTER;
  if (!requester_) return E_FAIL;
  SHORT depth = 0;
  if (FAILED(stopFrames_.Depth(requester_.Get(), &depth))) return E_FAIL;
  // -1 means the service sent no count.
  *count = depth < 0 ? 0 : depth;
  return S_OK;
}

HRESULT CInterp::GetFrameLocation(LONG level, std::string* file, std::u16string* function,
                                  LONG* line) {
  if (!requester_) return E_FAIL;
  // Levels are cut to 16 bits as getFrameByLevel would send them.
  const StopFrame* f = nullptr;
  HRESULT hr = stopFrames_.FrameAt(requester_.Get(), options_.pathStyle,
                                   static_cast<SHORT>(level), &f);
  if (FAILED(hr)) return hr;
  std::string path = CheckFrameSource(requester_.Get(), sourceCache_, f->path);
  if (function) *function = f->function;
  if (line) *line = f->lineno - 1;
  if (file) *file = std::move(path);
  return S_OK;
}

HRESULT CInterp::GetRequester(IRequester** requester) {
  if (!requester) return E_POINTER;
  *requester = nullptr;
  if (!requester_) return E_FAIL;
  return requester_.CopyTo(requester);
}

HRESULT CInterp::EvaluateExpression(bool* expandable, std::u16string* value, std::u16string* type,
                                    const char* expression, LONG frameIndex) {
  if (!requester_) return E_FAIL;
  // An expression runs code in the program: what it showed of its stack is not kept.
  ForgetStop();
  Bstr expr(kx::AnsiToWide(expression ? expression : ""));
  OwnedPropertyInfo p;
  HRESULT hr = requester_->getDebugPropertyInfo(static_cast<SHORT>(frameIndex), expr, 0, &p.info);
  if (FAILED(hr)) return hr;
  if (expandable) *expandable = p.info.hasChildren != 0;
  if (value) *value = std::u16string(kx::com::BstrView(p.info.PropValue));
  if (type) *type = std::u16string(kx::com::BstrView(p.info.PropType));
  return S_OK;
}

HRESULT CInterp::EvaluateExpressionEx(const char* expression, LONG frameIndex, bool statements,
                                      RequesterProperty* out) {
  if (!out) return E_POINTER;
  if (!requester_) return E_FAIL;
  if (!requesterEx_) return E_NOTIMPL;
  ForgetStop();
  Bstr expr(kx::AnsiToWide(expression ? expression : ""));
  return requesterEx_->getDebugPropertyInfoEx(static_cast<SHORT>(frameIndex), expr, 0, statements,
                                              out);
}

HRESULT CInterp::AssignValue(LPCOLESTR lhs, LPCOLESTR /*unused*/, LPCOLESTR rhs) {
  if (!requester_) return E_FAIL;
  ForgetStop();
  Bstr left(lhs ? lhs : u"");
  Bstr right(rhs ? rhs : u"");
  return requester_->setDebugProperty(0, left, right, 0);
}

void CInterp::Resume(ResumeRequest request) {
  const auto r = static_cast<SHORT>(request);
  if (requesterEx_) {
    if (!worker_) worker_ = std::make_unique<ResumeWorker>(machine_, port_, cookie_);
    RequesterStopInfo info;
    // The stack (and for a debugger that lists them, the top frame's locals) ride
    // along: what is asked at every stop then needs no call of its own.
    const DWORD ahead = kResumeAheadFrames | (localsAhead_ ? kResumeAheadLocals : 0);
    HRESULT hr = worker_->Resume(r, ahead, &info);
    if (hr != E_NOINTERFACE) {
      // The answer told why the program stopped: no call for it after the hello.
      if (SUCCEEDED(hr) && !info.reason.empty()) {
        if (info.hasFrames) stopFrames_.Seed(info.frames, info.numFrames, options_.pathStyle);
        if (info.hasLocals) aheadLocals_ = std::move(info.locals);
        info.frames.clear();
        info.locals.clear();
        stopInfo_ = std::move(info);
        stopInfoRead_ = true;
      }
      return;
    }
    worker_.reset();
  }
  if (requester_) requester_->resumeExecution(r);
}

void CInterp::ForgetStop() {
  stopFrames_.Forget();
  aheadLocals_.reset();
}

bool CInterp::TakeAheadLocals(LONG frameIndex, std::vector<RequesterProperty>* out) {
  if (frameIndex != 0 || !aheadLocals_ || !out) return false;
  *out = std::move(*aheadLocals_);
  aheadLocals_.reset();
  return true;
}

void CInterp::ReadStopInfo() {
  stopInfoRead_ = false;
  stopInfo_ = {};
  if (requesterEx_ && SUCCEEDED(requesterEx_->getStopInfo(&stopInfo_))) stopInfoRead_ = true;
}

void CInterp::NoteEnd() {
  // The service tells the exit code while it lingers; a program that vanished
  // (os._exit, killed) leaves its process's.
  if (!stopInfoRead_ || !stopInfo_.hasExitCode) ReadStopInfo();
  if (stopInfoRead_ && stopInfo_.hasExitCode) {
    exitCode_ = stopInfo_.exitCode;
    return;
  }
  if (python_ && python_.Wait(2000)) exitCode_ = static_cast<LONG>(python_.ExitCode());
}

HRESULT CInterp::GetStopInfo(RequesterStopInfo* info) {
  if (!info) return E_POINTER;
  if (!stopInfoRead_) return E_FAIL;
  *info = stopInfo_;
  return S_OK;
}

void CInterp::SetProgramGoneHandler(std::function<void()> handler) {
  if (!python_ || !handler) {
    exitWatch_.Stop();
    return;
  }
  exitWatch_.Start(python_.pid(), win::CurrentThreadId(), [this, handler = std::move(handler)] {
    gone_ = true;
    handler();
  });
}

HRESULT CInterp::Pause() {
  if (!requesterEx_) return E_NOTIMPL;
  return requesterEx_->pause();
}

HRESULT CInterp::GetThreads(std::vector<RequesterThread>* threads) {
  if (!threads) return E_POINTER;
  if (!requesterEx_) return E_NOTIMPL;
  return requesterEx_->getThreads(threads);
}

HRESULT CInterp::GetThreadFrames(LONG threadId, std::vector<ThreadFrame>* frames) {
  if (!frames) return E_POINTER;
  if (!requesterEx_ || !requester_) return E_NOTIMPL;
  std::vector<RequesterFrame> list;
  HRESULT hr = requesterEx_->getThreadFrames(threadId, &list);
  if (FAILED(hr)) return hr;
  frames->clear();
  for (const RequesterFrame& f : list)
    frames->push_back({CheckFrameSource(requester_.Get(), sourceCache_,
                                        kx::FileUrlToPath(win::Utf16ToUtf8(f.file), options_.pathStyle)),
                       f.where, f.lineno, f.index, nullptr});
  return S_OK;
}

HRESULT CInterp::SetExceptionStops(bool uncaught, bool raised) {
  if (!requesterEx_) return E_NOTIMPL;
  return requesterEx_->setExceptionStops(uncaught, raised);
}

// ---- breakpoint list ------------------------------------------------------------

std::list<LineBreakpointRecord>::iterator CInterp::FindRecord(const std::string& file, LONG line) {
  for (auto it = breakpoints_.begin(); it != breakpoints_.end(); ++it)
    if (it->line == line && kx::PathsEqual(it->file, file, options_.pathStyle)) return it;
  return breakpoints_.end();
}

HRESULT CInterp::AddLineBreakpoint(const char* file, LONG line, IDebugBoundBreakpoint2* bound) {
  if (!file) return E_FAIL;
  if (!requester_) return E_FAIL;
  Bstr url(kx::AnsiToWide(kx::PathToFileUrl(std::string_view(file), options_.pathStyle)));
  Bstr cond(u"");
  SHORT number = -1;
  HRESULT hr = requester_->addBreakpoint(url, static_cast<SHORT>(line + 1), VARIANT_FALSE, cond, &number);
  if (hr == S_OK) {
    if (bound) bound->AddRef();
    breakpoints_.push_back(LineBreakpointRecord{file, line, number, bound});
  }
  return hr;
}

HRESULT CInterp::AddLineBreakpointWithOptions(const char* file, LONG line,
                                              IDebugBoundBreakpoint2* bound,
                                              const std::u16string& condition,
                                              const std::u16string& hitCondition,
                                              const std::u16string& logMessage,
                                              RequesterBreakpointPlacement* placement) {
  if (!file || !placement) return E_FAIL;
  if (!requester_) return E_FAIL;
  if (!requesterEx_) {
    if (!condition.empty() || !hitCondition.empty() || !logMessage.empty()) return E_NOTIMPL;
    *placement = {};
    placement->line = line + 1;
    return AddLineBreakpoint(file, line, bound);
  }
  Bstr url(kx::AnsiToWide(kx::PathToFileUrl(std::string_view(file), options_.pathStyle)));
  Bstr cond(condition), hits(hitCondition), log(logMessage);
  HRESULT hr = requesterEx_->addBreakpointEx(url, line + 1, cond, hits, log, placement);
  if (FAILED(hr)) return hr;
  if (placement->verified) {
    if (bound) bound->AddRef();
    breakpoints_.push_back(LineBreakpointRecord{file, placement->line - 1,
                                                static_cast<short>(placement->number), bound});
  } else if (placement->number >= 0) {
    // Numbered but never hit: nothing to keep.
    requester_->removeBreakpoint(static_cast<SHORT>(placement->number));
  }
  return S_OK;
}

HRESULT CInterp::RemoveLineBreakpoint(const char* file, LONG line) {
  if (!file) return E_FAIL;
  std::string path = file;
  auto first = FindRecord(path, line);
  if (first == breakpoints_.end()) return S_OK;
  if (state_ != SessionState::Ended && requester_) requester_->removeBreakpoint(first->number);
  std::vector<IDebugBoundBreakpoint2*> released;
  for (auto it = breakpoints_.begin(); it != breakpoints_.end();) {
    if (it->line == line && kx::PathsEqual(it->file, path, options_.pathStyle)) {
      if (it->bound) released.push_back(it->bound);
      it = breakpoints_.erase(it);
    } else {
      ++it;
    }
  }
  // Given back only once the list is consistent: a release may run a destructor.
  for (IDebugBoundBreakpoint2* b : released) b->Release();
  return S_OK;
}

HRESULT CInterp::FindLineBreakpoint(const char* file, LONG line, IDebugBoundBreakpoint2** bound) {
  if (!bound) return E_FAIL;
  *bound = nullptr;
  if (!file) return S_OK;
  auto it = FindRecord(file, line);
  if (it != breakpoints_.end() && it->bound) {
    it->bound->AddRef();
    *bound = it->bound;
  }
  return S_OK;
}

void CInterp::ReleaseBoundBreakpoints() {
  std::vector<IDebugBoundBreakpoint2*> released;
  for (LineBreakpointRecord& r : breakpoints_)
    if (r.bound) released.push_back(std::exchange(r.bound, nullptr));
  for (IDebugBoundBreakpoint2* b : released) b->Release();
}

}  // namespace debughost

HRESULT CreateInterp(std::string_view commandLine, std::string_view hostExecutable,
                     IInterp** session) {
  if (!session) return E_POINTER;
  *session = nullptr;
  auto* interp = new (std::nothrow)
      debughost::CInterp(std::string(commandLine), std::string(hostExecutable));
  if (!interp) return E_OUTOFMEMORY;
  *session = interp;
  return S_OK;
}
