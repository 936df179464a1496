/*
 * Waits by checking objects in a loop under the shared mutex: a thread consumes what is ready,
 * gives up at its deadline, or registers its own condition variable with the objects and sleeps.
 * Checking, registering and falling asleep form one step under that mutex, so a change notified
 * under it cannot be missed.
 */
#include "platform/win/wait_core.h"

#include <algorithm>

namespace win::detail {

std::mutex& SyncMutex() {
  static std::mutex m;
  return m;
}

void Waitable::NotifyLocked() {
  for (Waiter* w : waiters_) w->cv.notify_one();
}

std::size_t WaitOnLocked(std::unique_lock<std::mutex>& lock, std::span<Waitable* const> objects, bool all,
                         Millis timeout) {
  auto deadline = DeadlineAfter(timeout);
  Waiter self;
  bool registered = false;
  // Has to run before every return after registration, since the objects hold a pointer to a
  // waiter on this stack.
  auto unregister = [&] {
    if (!registered) return;
    for (Waitable* o : objects) {
      auto& ws = o->waiters_;
      ws.erase(std::remove(ws.begin(), ws.end(), &self), ws.end());
    }
  };
  for (;;) {
    if (all) {
      // Nothing is consumed until all are ready together.
      if (std::all_of(objects.begin(), objects.end(), [](Waitable* o) { return o->Ready(); })) {
        for (Waitable* o : objects) o->Acquire();
        unregister();
        return 0;
      }
    } else {
      for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->Ready()) {
          objects[i]->Acquire();
          unregister();
          return i;
        }
      }
    }
    // Tested after the objects, so an expired deadline still gets one check.
    if (std::chrono::steady_clock::now() >= deadline) {
      unregister();
      return kWaitTimeout;
    }
    if (!registered) {
      for (Waitable* o : objects) o->waiters_.push_back(&self);
      registered = true;
    }
    if (deadline == std::chrono::steady_clock::time_point::max())
      self.cv.wait(lock);
    else
      self.cv.wait_until(lock, deadline);
  }
}

std::size_t WaitOn(std::span<Waitable* const> objects, bool all, Millis timeout) {
  std::unique_lock lock(SyncMutex());
  return WaitOnLocked(lock, objects, all, timeout);
}

}  // namespace win::detail
