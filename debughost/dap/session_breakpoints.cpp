// setBreakpoints: the editor sends the whole list of one file each time. Lines that
// are no longer wanted are deleted; new ones get a pending breakpoint of the engine,
// bound at once, and are reported verified when the bound breakpoint is enabled (the
// program accepted the line).
#include "common/text.h"
#include "debughost/dap/dap_session.h"

namespace debughost::dap {

using kx::com::ComPtr;

namespace {

ComPtr<IDebugBoundBreakpoint2> FirstBound(IDebugPendingBreakpoint2* pending) {
  ComPtr<IEnumDebugBoundBreakpoints2> list;
  ComPtr<IDebugBoundBreakpoint2> bound;
  if (pending && pending->EnumBoundBreakpoints(list.Put()) == S_OK && list) {
    ULONG fetched = 0;
    list->Next(1, bound.Put(), &fetched);
    if (fetched != 1) bound.Reset();
  }
  return bound;
}

}  // namespace

void DapSession::SetBreakpoints(const Json& request, const Json& args) {
  if (!RequireAttached(request)) return;
  const Json source = args.value("source", Json::object());
  const std::string path = source.value("path", std::string());
  if (path.empty()) {
    Fail(request, "Breakpoints need a source file path.");
    return;
  }
  std::vector<int> lines;
  if (auto it = args.find("breakpoints"); it != args.end() && it->is_array()) {
    for (const Json& b : *it) lines.push_back(b.value("line", 0));
  } else if (auto old = args.find("lines"); old != args.end() && old->is_array()) {
    for (const Json& l : *old) lines.push_back(l.get<int>());
  }

  std::vector<Breakpoint>& list = breakpoints_[path];
  std::vector<Breakpoint> kept;
  // Keep the breakpoints whose line is still wanted; delete the others.
  for (Breakpoint& b : list) {
    bool wanted = false;
    for (int line : lines) wanted = wanted || line == b.line;
    bool duplicate = false;
    for (const Breakpoint& k : kept) duplicate = duplicate || k.line == b.line;
    if (wanted && !duplicate) {
      kept.push_back(std::move(b));
    } else if (b.pending) {
      b.pending->Delete();
    }
  }

  Json reported = Json::array();
  std::vector<Breakpoint> result;
  for (int line : lines) {
    Breakpoint* existing = nullptr;
    for (Breakpoint& k : kept)
      if (k.line == line) existing = &k;
    Breakpoint b;
    std::string message;
    if (existing) {
      b = *existing;
    } else {
      b.id = nextBreakpointId_++;
      b.line = line;
      if (line < 1) {
        message = "Line numbers start at 1.";
      } else {
        auto req = kx::com::Make<CBreakpointRequest>(kx::AnsiToWide(path),
                                                     static_cast<DWORD>(line - 1));
        HRESULT hr = engine_->CreatePendingBreakpoint(req.Get(), b.pending.Put());
        if (SUCCEEDED(hr) && b.pending) hr = b.pending->Bind();
        if (FAILED(hr) || !b.pending) {
          message = "The engine could not bind a breakpoint here.";
        } else {
          b.bound = FirstBound(b.pending.Get());
          BP_STATE state = BPS_NONE;
          if (b.bound) b.bound->GetState(&state);
          b.verified = state == BPS_ENABLED;
          if (!b.verified) message = "The program did not accept a breakpoint on this line.";
        }
      }
    }
    if (!existing && !b.verified && message.empty())
      message = "The program did not accept a breakpoint on this line.";
    Json entry{{"id", b.id},
               {"verified", b.verified},
               {"line", b.line},
               {"source", Json{{"path", path}}}};
    if (!b.verified) entry["message"] = message.empty() ? "Not bound." : message;
    reported.push_back(std::move(entry));
    // A line listed twice is one breakpoint.
    bool listed = false;
    for (const Breakpoint& r : result) listed = listed || r.line == b.line;
    if (!listed) result.push_back(std::move(b));
  }
  list = std::move(result);
  if (list.empty()) breakpoints_.erase(path);
  Reply(request, Json{{"breakpoints", std::move(reported)}});
}

std::vector<long long> DapSession::BreakpointIdsFor(IEnumDebugBoundBreakpoints2* bound) const {
  std::vector<long long> ids;
  if (!bound) return ids;
  for (;;) {
    ComPtr<IDebugBoundBreakpoint2> b;
    ULONG fetched = 0;
    if (FAILED(bound->Next(1, b.Put(), &fetched)) || fetched != 1) break;
    for (const auto& [path, list] : breakpoints_)
      for (const Breakpoint& entry : list)
        if (entry.bound.Get() == b.Get()) ids.push_back(entry.id);
  }
  return ids;
}

}  // namespace debughost::dap
