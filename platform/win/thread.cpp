#include "platform/win/thread.h"

#include <future>

namespace win {

namespace detail {
void DestroyOwnMessageQueue();
}

Thread::Thread(std::function<void()> body) : finished_(Event::Create(EventReset::Manual)) {
  std::promise<ThreadId> started;
  auto id = started.get_future();
  thread_ = std::thread([body = std::move(body), finished = finished_, started = std::move(started)]() mutable {
    EnsureMessageQueue();
    started.set_value(CurrentThreadId());
    body();
    body = nullptr;
    // The queue goes before "finished" is set, so anyone who saw the thread end
    // also sees that posting to it fails.
    detail::DestroyOwnMessageQueue();
    finished.Set();
  });
  id_ = id.get();
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    id_ = other.id_;
    finished_ = std::move(other.finished_);
  }
  return *this;
}

Thread::~Thread() {
  if (thread_.joinable()) thread_.join();
}

bool Thread::Wait(Millis timeout) const { return !finished_ || finished_.Wait(timeout); }

void Thread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace win
