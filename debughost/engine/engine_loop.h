#pragma once
// The engine thread's message loop: every debugger call reaches the engine objects
// through it, and run control arrives as ResumeMessage.
#include "platform/win/event.h"
#include "platform/win/message_queue.h"

namespace debughost {

// One message taken on the engine thread: ResumeMessage runs the resume handler of
// the program in its lParam (which carries a reference, given back here); every
// other message is dispatched.
void HandleEngineMessage(const win::Message& message);

// Waits for the shutdown event or input; on input takes every queued message.
// Returns when the shutdown event is signalled.
void RunEngineLoop(const win::Event& shutdown);

// After the loop: takes the messages still queued without acting on them; a resume
// gives back the program reference it carries.
void DiscardEngineMessages();

}  // namespace debughost
