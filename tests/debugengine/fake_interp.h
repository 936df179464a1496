/*
 * Plays the debug session from a script: a resume takes the next entry of stops as the current
 * location, and the breakpoint records decide whether a continue ends at a breakpoint or as a
 * plain stop. A test fills the public fields, hands the object to the engine code, then reads the
 * state and the call log. The mutex covers the call log alone, so set the other fields before a
 * second thread can use the object. EndSession gives the bound breakpoints back, and from then on
 * requesters are refused and resumes that reach the script end the program.
 */
#pragma once
// A scripted stand-in for the debug session: a list of stops the program reaches,
// the frames it shows, and the breakpoint list with the session's rules. It records
// the calls that reach it so tests can check what the engine asked for.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "debughost/session/interp.h"
#include "platform/com/object.h"
#include "requester/irequester.h"

namespace kxtest {

struct FakeFrame {
  std::string file;
  std::u16string function;
  LONG line = 0;
};

class FakeInterp : public kx::com::Object<IInterp> {
 public:
  // Where each resume ends, in order; past the end the program has ended.
  std::vector<FakeFrame> stops;
  FakeFrame first{"/w/main.py", u"<module>", 0};  // the first line
  std::vector<FakeFrame> frames;                    // the stack at any stop
  bool failFrameCount = false;
  bool refuseBreakpoints = false;
  HRESULT evaluateResult = S_OK;
  std::u16string evaluateValue = u"42", evaluateType = u"int";

  std::vector<std::string> calls;  // "Resume 2", "Add /w/a.py 3", ...
  SessionState state = SessionState::Connected;
  ResumeRequest request = ResumeRequest::ContinueRequest;
  bool ended = false;

  ~FakeInterp() override { ReleaseRecords(); }

  HRESULT EndSession() override {
    Log("EndSession");
    ended = true;
    // The loop below clears each pointer before its Release, so the destructor, which walks the
    // same records again, does not release a breakpoint twice.
    SessionTerminatedFlag() = true;
    // As the session does: the records stay, their references go back.
    for (auto& r : records)
      if (r.bound) std::exchange(r.bound, nullptr)->Release();
    return S_OK;
  }
  HRESULT GetScriptName(std::u16string* name) override {
    *name = u"/w/main.py";
    return S_OK;
  }
  HRESULT AddLineBreakpoint(const char* file, LONG line, IDebugBoundBreakpoint2* bound) override {
    if (!file) return E_FAIL;
    // Logged before the refusal check, so a test with refuseBreakpoints still sees the attempt. A
    // refused breakpoint leaves no record and takes no reference.
    Log("Add " + std::string(file) + " " + std::to_string(line));
    if (refuseBreakpoints) return E_FAIL;
    if (bound) bound->AddRef();
    records.push_back({file, line, static_cast<short>(records.size() + 1), bound});
    return S_OK;
  }
  HRESULT RemoveLineBreakpoint(const char* file, LONG line) override {
    if (!file) return E_FAIL;
    Log("Remove " + std::string(file) + " " + std::to_string(line));
    // Erases every record for this place, duplicates included, and gives back the reference each
    // one holds. Nothing matching is still S_OK.
    for (auto it = records.begin(); it != records.end();) {
      if (Equal(*it, file, line)) {
        if (it->bound) it->bound->Release();
        it = records.erase(it);
      } else {
        ++it;
      }
    }
    return S_OK;
  }
  // S_OK does not mean found: the caller must look at *bound, which is null for no match and also
  // for a record whose reference EndSession gave back. A non-null result carries a reference the
  // caller must release.
  HRESULT FindLineBreakpoint(const char* file, LONG line, IDebugBoundBreakpoint2** bound) override {
    if (!bound) return E_FAIL;
    *bound = nullptr;
    for (auto& r : records)
      if (file && Equal(r, file, line)) {
        *bound = r.bound;
        if (r.bound) r.bound->AddRef();
        break;
      }
    return S_OK;
  }
  HRESULT SetResumeRequest(ResumeRequest r) override {
    request = r;
    return S_OK;
  }
  HRESULT GetResumeRequest(ResumeRequest* r) override {
    *r = request;
    return S_OK;
  }
  HRESULT ResumeAndWait() override {
    // A breakpoint on the very first line is reported without running: no "Resume" is logged and
    // no stop is used up. The state is then AtBreakpoint, so the next call skips this block and
    // moves on to stops[0].
    if (state == SessionState::Connected) {
      bool at = false;
      IsBreakpointAtStop(&at);
      if (at) {
        state = SessionState::AtBreakpoint;
        return S_OK;
      }
    }
    Log("Resume " + std::to_string(static_cast<int>(request)));
    if (ended || next_ >= stops.size()) {
      state = SessionState::Ended;
      return S_OK;
    }
    current_ = stops[next_++];
    resumed_ = true;
    // Only a continue looks for breakpoints. Any other request ends as Stopped, even on a line
    // that has one.
    if (request == ResumeRequest::ContinueRequest) {
      bool at = false;
      IsBreakpointAtStop(&at);
      state = at ? SessionState::AtBreakpoint : SessionState::Stopped;
    } else {
      state = SessionState::Stopped;
    }
    return S_OK;
  }
  HRESULT GetSessionState(SessionState* s) override {
    *s = state;
    return S_OK;
  }
  HRESULT GetStopLocation(SessionState* s, std::string* file, std::u16string* function,
                          LONG* line) override {
    *s = state;
    // Once the program has ended the out values are left untouched, so callers must not rely on
    // them being set.
    if (state == SessionState::Ended) return S_OK;
    const FakeFrame& f = resumed_ ? current_ : first;
    if (file) *file = f.file;
    if (function) *function = f.function;
    if (line) *line = f.line;
    return S_OK;
  }
  HRESULT GetFrameCount(LONG* count) override {
    if (failFrameCount) return E_FAIL;
    *count = static_cast<LONG>(frames.size());
    return S_OK;
  }
  HRESULT GetFrameLocation(LONG level, std::string* file, std::u16string* function,
                           LONG* line) override {
    if (level < 0 || level >= static_cast<LONG>(frames.size())) return E_FAIL;
    *file = frames[level].file;
    *function = frames[level].function;
    *line = frames[level].line;
    return S_OK;
  }
  HRESULT GetRequester(IRequester** out) override {
    *out = nullptr;
    if (!requester || ended) return E_FAIL;
    return requester.CopyTo(out);
  }
  HRESULT EvaluateExpression(bool* expandable, std::u16string* value, std::u16string* type,
                             const char* expression, LONG frameIndex) override {
    Log("Evaluate " + std::string(expression) + " " + std::to_string(frameIndex));
    // A failing evaluateResult returns before any out value is written, though the call is already
    // logged.
    if (FAILED(evaluateResult)) return evaluateResult;
    *expandable = false;
    *value = evaluateValue;
    *type = evaluateType;
    return S_OK;
  }
  HRESULT AssignValue(LPCOLESTR lhs, LPCOLESTR, LPCOLESTR rhs) override {
    Log("Assign " + kx::WideToAnsi(lhs) + " = " + kx::WideToAnsi(rhs));
    return S_OK;
  }
  HRESULT StartSession() override { return S_OK; }
  HRESULT ReadLaunchParameters() override { return S_OK; }
  HRESULT LaunchAndWait() override { return S_OK; }
  // After the end GetStopLocation leaves file empty, and the empty check below then reports no
  // breakpoint.
  HRESULT IsBreakpointAtStop(bool* at) override {
    SessionState s;
    std::string file;
    LONG line = 0;
    GetStopLocation(&s, &file, nullptr, &line);
    kx::com::ComPtr<IDebugBoundBreakpoint2> bound;
    *at = false;
    for (auto& r : records)
      if (!file.empty() && Equal(r, file.c_str(), line)) *at = true;
    return S_OK;
  }

  // Each record with a non-null bound owns one reference, taken in AddLineBreakpoint. Code that
  // drops a record must release it first.
  std::vector<LineBreakpointRecord> records;
  kx::com::ComPtr<IRequester> requester;

  // Returns a copy made under the lock, for tests that look at the log while another thread may
  // still add to it.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls;
  }

 private:
  static bool Equal(const LineBreakpointRecord& r, const char* file, LONG line) {
    return r.line == line && r.file == file;
  }
  void Log(std::string s) {
    std::lock_guard lock(mutex_);
    calls.push_back(std::move(s));
  }
  void ReleaseRecords() {
    for (auto& r : records)
      if (r.bound) r.bound->Release();
    records.clear();
  }
  std::mutex mutex_;
  std::size_t next_ = 0;
  FakeFrame current_;
  bool resumed_ = false;
};

}  // namespace kxtest
