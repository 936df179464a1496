#pragma once
// A trace of where a debug step's time goes. When KX_DEBUGHOST_TRACE names a file,
// the host appends one line per requester call and per DAP request it serves:
//   <microseconds since start> <kind> <name> <duration in microseconds>
// kind is "call" (a requester operation), "dap" (a request handled on the engine
// thread), "resume" (the resume handler) or "event". Nothing is written, and almost
// nothing is done, when the variable is not set.
#include <chrono>
#include <string_view>

namespace debughost {

bool TraceEnabled();
void TraceLine(std::string_view kind, std::string_view name, std::chrono::steady_clock::duration took);

// Times what runs while it lives and writes one line at its end.
class TraceScope {
 public:
  TraceScope(std::string_view kind, std::string_view name)
      : kind_(kind), name_(name), on_(TraceEnabled()) {
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  ~TraceScope() {
    if (on_) TraceLine(kind_, name_, std::chrono::steady_clock::now() - start_);
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  std::string_view kind_, name_;
  bool on_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace debughost
