#pragma once
// The one mechanism under every wait of this layer (events, message queues, dialogs):
// objects whose state is guarded by one process-wide mutex, and waiters that sleep
// on a condition variable of their own until any object they watch changes. One
// mutex makes "wait for all" and the auto-reset consume atomic without lock
// ordering; the objects are few and their state changes are tiny.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/win/timeout.h"

namespace win {

// What a wait on several objects returns when the time ran out.
inline constexpr std::size_t kWaitTimeout = SIZE_MAX;

namespace detail {

std::mutex& SyncMutex();

struct Waiter {
  std::condition_variable cv;
};

class Waitable {
 public:
  virtual ~Waitable() = default;
  // Both are called with SyncMutex() held.
  virtual bool Ready() const = 0;
  virtual void Acquire() {}  // what a successful wait consumes (auto-reset)

  // Wakes everyone waiting on this object; caller holds SyncMutex().
  void NotifyLocked();

 private:
  friend std::size_t WaitOnLocked(std::unique_lock<std::mutex>&, std::span<Waitable* const>, bool, Millis);
  std::vector<Waiter*> waiters_;
};

// Index of the object that ended the wait (0 when all were asked for), or
// kWaitTimeout. `lock` holds SyncMutex() on entry and on return.
std::size_t WaitOnLocked(std::unique_lock<std::mutex>& lock, std::span<Waitable* const> objects, bool all,
                         Millis timeout);
std::size_t WaitOn(std::span<Waitable* const> objects, bool all, Millis timeout);

}  // namespace detail
}  // namespace win
