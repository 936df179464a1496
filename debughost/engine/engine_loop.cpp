/*
 * Runs the engine thread on its message queue: the loop waits, then passes each message to
 * HandleEngineMessage until shutdown is signalled. A queued resume owns a program reference, which
 * either the handler or the final discard releases.
 */
#include "debughost/engine/engine_loop.h"

#include "debughost/engine/program.h"
#include "debughost/module/host_module.h"
#include "debughost/session/call_trace.h"

namespace debughost {

void HandleEngineMessage(const win::Message& message) {
  // A message that carries a call is dispatched even if its number equals ResumeMessage.
  if (message.message == ResumeMessage && message.call == nullptr) {
    auto* program = reinterpret_cast<CProgram*>(message.lparam);
    if (program) {
      TraceScope trace("resume", "handler");
      program->RunResumeHandler();
      program->Release();  // the reference the poster took
    }
    return;
  }
  win::DispatchMessage(message);
}

void RunEngineLoop(const win::Event& shutdown) {
  win::EnsureMessageQueue();
  const win::Event events[] = {shutdown};
  for (;;) {
    std::size_t which = win::MsgWaitForMultiple(events);
    if (which == 0) return;
    win::Message message;
    while (win::PeekMessage(message)) {
      // A quit message does not end the loop; only the shutdown event does.
      if (message.message == win::WM_QUIT) continue;
      HandleEngineMessage(message);
      // Without this test a steady flow of messages could hold off shutdown.
      if (shutdown.IsSet()) break;
    }
  }
}

void DiscardEngineMessages() {
  win::Message message;
  while (win::PeekMessage(message)) {
    if (message.message == ResumeMessage && message.call == nullptr && message.lparam)
      reinterpret_cast<CProgram*>(message.lparam)->Release();
  }
}

}  // namespace debughost
