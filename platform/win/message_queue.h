#pragma once
// Per-thread message queues. A thread gets its queue when it first calls a message
// function (or EnsureMessageQueue); other threads then post numbered messages or
// callables to it by thread id, or send a callable and wait for its result. Calls
// that must run on an object's own thread go there this way.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "platform/win/event.h"
#include "platform/win/timeout.h"

namespace win {

using ThreadId = std::uint32_t;

// A small number unique to the calling thread for the life of the process (never 0).
ThreadId CurrentThreadId();

inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_APP = 0x8000;
// The number a posted callable travels under (from the range of registered messages).
inline constexpr std::uint32_t kCallMessage = 0xC0DE;

struct Message {
  std::uint32_t message = WM_NULL;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
  std::function<void()> call;  // set for kCallMessage
};

// Posting to a thread that has no queue (never made one, or has ended).
class MessageQueueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void EnsureMessageQueue();
bool HasMessageQueue(ThreadId thread);

// False when the thread has no queue.
bool PostThreadMessage(ThreadId thread, std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
bool PostCall(ThreadId thread, std::function<void()> call);

// Asks the thread's queue to end: GetMessage returns false once the messages
// posted before it have been taken. The exit code travels in wparam.
void PostQuitMessage(int exit_code = 0);

// Calls sent with SendCall to this thread run inside GetMessage, PeekMessage and
// MsgWaitForMultiple's callers' loops, and are never returned as messages.
// GetMessage waits for a message; false for WM_QUIT.
bool GetMessage(Message& msg);
enum class PeekRemove { No, Yes };
bool PeekMessage(Message& msg, PeekRemove remove = PeekRemove::Yes);

// Runs a posted callable, or hands a numbered message to the thread's handler.
void DispatchMessage(const Message& msg);
using MessageHandler = std::function<void(const Message&)>;
// The handler DispatchMessage uses for numbered messages on the calling thread.
void SetThreadMessageHandler(MessageHandler handler);

// Waits for one of the events (returns its index), or for input on the calling
// thread's queue: posted messages, a quit request or sent calls (returns
// events.size()). kWaitTimeout when the time runs out. `events` may be empty.
std::size_t MsgWaitForMultiple(std::span<const Event> events, Millis timeout = kInfinite);

// A descriptor that becomes readable whenever input arrives on the calling
// thread's queue, for loops that wait in poll() on other descriptors too. Made on
// first use and owned by the queue. Clear it with ClearMessageQueueWakeFd before
// taking the queue's input, so that input arriving after that wakes the next poll.
int MessageQueueWakeFd();
void ClearMessageQueueWakeFd();

namespace detail {
// Runs `call` on `thread` and waits; while waiting, calls sent to this thread run.
// Throws MessageQueueError when the thread has no queue or ends before running it.
void SendAndWait(ThreadId thread, std::function<void()> call);
}  // namespace detail

// Runs `f` on `thread` and returns its result; an exception it throws is thrown
// here. On the calling thread itself `f` runs at once.
template <class F>
std::invoke_result_t<F&> SendCall(ThreadId thread, F&& f) {
  using R = std::invoke_result_t<F&>;
  if (thread == CurrentThreadId()) return f();
  std::exception_ptr error;
  if constexpr (std::is_void_v<R>) {
    detail::SendAndWait(thread, [&] {
      try {
        f();
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    detail::SendAndWait(thread, [&] {
      try {
        result.emplace(f());
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

}  // namespace win
