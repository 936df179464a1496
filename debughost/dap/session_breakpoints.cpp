// setBreakpoints: the editor sends the whole list of one file each time. Lines that
// are no longer wanted are deleted; new ones get a pending breakpoint of the engine,
// bound at once, and are reported verified when the bound breakpoint is enabled (the
// program accepted the line).
#include "common/text.h"
#include "debughost/dap/dap_session.h"

namespace debughost::dap {

using kx::com::ComPtr;

namespace {

// Looks at the first bound breakpoint only. Null when nothing is pending, the enumeration does not
// answer S_OK, or the list is empty.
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

// DAP hit conditions the engine's pass count can say: "N" / "==N", ">=N", "%N".
bool ParseHitCondition(const std::string& text, BP_PASSCOUNT* out) {
  // Blanks go first, so ">= 5" and ">=5" read the same.
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\t') t += c;
  *out = {0, BP_PASSCOUNT_NONE};
  // No hit condition is valid and leaves the style at none, which GetRequestInfo then omits from
  // the request.
  if (t.empty()) return true;
  BP_PASSCOUNT_STYLE style = BP_PASSCOUNT_EQUAL;
  if (t.rfind(">=", 0) == 0) {
    style = BP_PASSCOUNT_EQUAL_OR_GREATER;
    t.erase(0, 2);
  } else if (t.rfind("==", 0) == 0) {
    t.erase(0, 2);
  } else if (t.rfind('%', 0) == 0) {
    style = BP_PASSCOUNT_MOD;
    t.erase(0, 1);
  }
  // Nine digits at most keep the count below 1,000,000,000, so stoul cannot throw and a DWORD
  // holds it. A bare ">=" is refused here because nothing is left after its prefix.
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = {static_cast<DWORD>(std::stoul(t)), style};
  // "%0" is refused, as no count can be taken modulo zero.
  return !(style == BP_PASSCOUNT_MOD && out->dwPassCount == 0);
}

// A text member of a breakpoint entry; empty when absent. False for another type.
bool TextMember(const Json& entry, const char* name, std::string* out) {
  out->clear();
  auto it = entry.find(name);
  if (it == entry.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

}  // namespace

// Checks the whole request before it touches breakpoints_, so a malformed one leaves the file's
// breakpoints as they were. Then it works in two passes: the first sorts the old breakpoints into
// kept and deleted, the second walks the wanted list, reusing a kept entry or creating one. The
// answer has one entry per wanted line in the order of the request, which is how a DAP client
// matches them up.
void DapSession::SetBreakpoints(const Json& request, const Json& args) {
  auto sourceIt = args.find("source");
  if (sourceIt == args.end() || !sourceIt->is_object()) {
    Fail(request, "'source' must be an object with a 'path'.");
    return;
  }
  auto pathIt = sourceIt->find("path");
  const std::string path = pathIt != sourceIt->end() && pathIt->is_string() ? pathIt->get<std::string>() : "";
  if (path.empty()) {
    Fail(request, "Breakpoints need a source file path.");
    return;
  }
  struct Wanted {
    int line = 0;
    std::string condition, hitCondition, logMessage;
  };
  std::vector<Wanted> wanted;
  if (auto it = args.find("breakpoints"); it != args.end()) {
    if (!it->is_array()) {
      Fail(request, "'breakpoints' must be an array.");
      return;
    }
    for (const Json& b : *it) {
      Wanted w;
      auto line = b.is_object() ? b.find("line") : b.end();
      if (!b.is_object() || line == b.end() || !line->is_number_integer()) {
        Fail(request, "Each of 'breakpoints' needs an integer 'line'.");
        return;
      }
      w.line = line->get<int>();
      if (!TextMember(b, "condition", &w.condition) ||
          !TextMember(b, "hitCondition", &w.hitCondition) ||
          !TextMember(b, "logMessage", &w.logMessage)) {
        Fail(request, "'condition', 'hitCondition' and 'logMessage' must be strings.");
        return;
      }
      wanted.push_back(std::move(w));
    }
  } else if (auto old = args.find("lines"); old != args.end()) {
    // The older form of the request, read only when 'breakpoints' is absent: bare line numbers
    // without conditions.
    if (!old->is_array()) {
      Fail(request, "'lines' must be an array of integers.");
      return;
    }
    for (const Json& l : *old) {
      if (!l.is_number_integer()) {
        Fail(request, "'lines' must be an array of integers.");
        return;
      }
      wanted.push_back(Wanted{l.get<int>(), {}, {}, {}});
    }
  }
  auto same = [](const Breakpoint& b, const Wanted& w) {
    return b.line == w.line && b.condition == w.condition && b.hitCondition == w.hitCondition &&
           b.logMessage == w.logMessage;
  };

  // The lookup creates an empty list for a path seen for the first time; it is erased again at the
  // end if nothing was put in it.
  std::vector<Breakpoint>& list = breakpoints_[path];
  std::vector<Breakpoint> kept;
  // Keep the breakpoints whose line is still wanted; delete the others.
  for (Breakpoint& b : list) {
    bool isWanted = false;
    for (const Wanted& w : wanted) isWanted = isWanted || same(b, w);
    bool duplicate = false;
    for (const Breakpoint& k : kept) duplicate = duplicate || k.line == b.line;
    if (isWanted && !duplicate) {
      kept.push_back(std::move(b));
    } else if (b.pending) {
      b.pending->Delete();
    }
  }

  Json reported = Json::array();
  std::vector<Breakpoint> result;
  for (const Wanted& w : wanted) {
    const int line = w.line;
    Breakpoint* existing = nullptr;
    for (Breakpoint& k : kept)
      if (same(k, w)) existing = &k;
    Breakpoint b;
    std::string message;
    int placedLine = line;
    BP_PASSCOUNT passCount{};
    if (existing) {
      // Copied, not moved, because a line listed twice must find the same kept entry again. Id and
      // verified state carry over without a call to the engine.
      b = *existing;
    } else {
      b.id = nextBreakpointId_++;
      b.line = line;
      b.condition = w.condition;
      b.hitCondition = w.hitCondition;
      b.logMessage = w.logMessage;
      if (line < 1) {
        message = "Line numbers start at 1.";
      } else if (!ParseHitCondition(w.hitCondition, &passCount)) {
        message = "A hit condition is a count: N, >=N or %N.";
      } else {
        auto req = kx::com::Make<CBreakpointRequest>(kx::AnsiToWide(path),
                                                     static_cast<DWORD>(line - 1));
        req->condition = kx::AnsiToWide(w.condition);
        req->logMessage = kx::AnsiToWide(w.logMessage);
        req->passCount = passCount;
        HRESULT hr = engine_->CreatePendingBreakpoint(req.Get(), b.pending.Put());
        // Bind's result replaces hr, so the one test below covers both a failed creation and a
        // failed binding.
        if (SUCCEEDED(hr) && b.pending) hr = b.pending->Bind();
        if (FAILED(hr) || !b.pending) {
          message = "The engine could not bind a breakpoint here.";
        } else {
          b.bound = FirstBound(b.pending.Get());
          // Stays BPS_NONE when nothing was bound, which leaves the entry unverified.
          BP_STATE state = BPS_NONE;
          if (b.bound) b.bound->GetState(&state);
          b.verified = state == BPS_ENABLED;
        }
      }
    }
    // Where the program put it, or why it never can be hit.
    ComPtr<IBoundBreakpointPlacement> placement;
    // Asked for kept breakpoints as well as new ones. The placed line goes only into the answer,
    // while b.line keeps the line the editor asked for: a breakpoint wanted on 10 and placed on 12
    // is reported at 12 but stored as 10, so the editor's next list still matches it.
    RequesterBreakpointPlacement placed;
    if (b.bound && SUCCEEDED(b.bound->QueryInterface(KX_IID_PPV_ARGS(placement.Put()))) &&
        placement && placement->GetPlacement(&placed) == S_OK) {
      placedLine = placed.line;
      if (!placed.message.empty()) message = kx::WideToAnsi(placed.message);
    }
    // A more precise message from the steps above is not overwritten.
    if (!b.verified && message.empty())
      message = "The program did not accept a breakpoint on this line.";
    Json entry{{"id", b.id},
               {"verified", b.verified},
               {"line", placedLine},
               {"source", Json{{"path", path}}}};
    if (!message.empty()) entry["message"] = message;
    reported.push_back(std::move(entry));
    // A line listed twice is one breakpoint.
    bool listed = false;
    for (const Breakpoint& r : result) listed = listed || r.line == b.line;
    if (!listed) result.push_back(std::move(b));
  }
  // The erase has to be last, since list refers into breakpoints_ and is gone after it.
  list = std::move(result);
  if (list.empty()) breakpoints_.erase(path);
  Reply(request, Json{{"breakpoints", std::move(reported)}});
}

// Matches by interface pointer, so it finds an id only when the engine reports the same object
// that FirstBound stored. Bound breakpoints without a match are skipped, and a null enumerator
// gives an empty list.
std::vector<long long> DapSession::BreakpointIdsFor(IEnumDebugBoundBreakpoints2* bound) const {
  std::vector<long long> ids;
  if (!bound) return ids;
  for (;;) {
    ComPtr<IDebugBoundBreakpoint2> b;
    ULONG fetched = 0;
    // The end of an enumeration is S_FALSE, which is not a failure code, so the fetched count is
    // what ends the loop.
    if (FAILED(bound->Next(1, b.Put(), &fetched)) || fetched != 1) break;
    for (const auto& [path, list] : breakpoints_)
      for (const Breakpoint& entry : list)
        if (entry.bound.Get() == b.Get()) ids.push_back(entry.id);
  }
  return ids;
}

}  // namespace debughost::dap
