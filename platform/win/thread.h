#pragma once
// A thread that has its own message queue from its first instruction, so that its
// id can be posted to as soon as the constructor returns.
#include <functional>
#include <memory>
#include <thread>

#include "platform/win/event.h"
#include "platform/win/message_queue.h"
#include "platform/win/timeout.h"

namespace win {

class Thread {
 public:
  Thread() = default;
  explicit Thread(std::function<void()> body);
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&& other) noexcept;
  // Joins: a thread object never outlives what its body may use.
  ~Thread();

  ThreadId id() const { return id_; }
  bool joinable() const { return thread_.joinable(); }

  // True when the body has returned within `timeout` (its queue is gone by then).
  bool Wait(Millis timeout = kInfinite) const;
  // Manual-reset, set when the body has returned; for waits on several things.
  const Event& finished() const { return finished_; }
  void Join();

 private:
  std::thread thread_;
  ThreadId id_ = 0;
  Event finished_;
};

}  // namespace win
