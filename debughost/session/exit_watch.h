#pragma once
// Notices the end of the Python process the session started while nothing is asked
// of it (the program stopped, the debugger idle): a program killed at a breakpoint
// is reported ended at once, not at the next resume. The notice is a call posted to
// the engine thread; the handler is set, run and cleared only there.
#include <functional>
#include <memory>

#include <sys/types.h>

#include "platform/win/message_queue.h"

namespace debughost {

class ExitWatch {
 public:
  ExitWatch() = default;
  ~ExitWatch() { Stop(); }
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

  // Watches pid from a thread of its own; when it ends, runs handler on `engine`.
  // Without a way to watch (an old kernel) nothing is noticed early.
  void Start(pid_t pid, win::ThreadId engine, std::function<void()> handler);
  // No handler runs after this (engine thread).
  void Stop();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace debughost
