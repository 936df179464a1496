/*
 * Delivers an event to the debugger's callback and, for a purely synchronous one, keeps the thread
 * serving messages until the debugger continues.
 */
#include "debughost/engine/events.h"

#include "debughost/engine/engine_loop.h"
#include "platform/win/message_queue.h"

namespace debughost {

HRESULT SendEvent(IDebugEventCallback2* callback, IDebugEngine2* engine, IDebugProgram2* program,
                  IDebugThread2* thread, IDebugEvent2* event, REFIID iid, DWORD attributes) {
  if (!callback) return E_UNEXPECTED;
  HRESULT hr = callback->Event(engine, nullptr, program, thread, event, iid, attributes);
  if (attributes != EVENT_SYNCHRONOUS) return hr;
  // The debugger answers with ContinueFromSynchronousEvent, which posts ContinueMessage.
  win::Message message;
  while (win::GetMessage(message)) {
    if (message.message == ContinueMessage && message.call == nullptr) break;
    // Debugger calls and resumes that arrive during the wait are handled here, nested inside the
    // send.
    HandleEngineMessage(message);
  }
  return hr;
}

}  // namespace debughost
