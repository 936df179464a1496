/*
 * Hands out children for new objects and takes them back when their last user lets go.
 * AcquireChild first tries idle children of the same interpreter and module, renewing each before
 * use, and starts a new one when none is left that works. Share gives the returned pointer a
 * deleter that puts the child back in the pool instead of ending it. The pool's lists are guarded
 * by its mutex.
 */
#include "automation/child_pool.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace kx::automation {

namespace {

constexpr std::size_t kIdlePerClass = 2;
constexpr auto kIdleLife = std::chrono::seconds(60);

struct Idle {
  std::unique_ptr<BridgeChild> child;
  std::chrono::steady_clock::time_point since;
};

class Pool {
 public:
  std::unique_ptr<BridgeChild> Take(const std::string& key) {
    std::vector<Idle> expired;  // ended outside the lock
    std::unique_ptr<BridgeChild> found;
    {
      std::lock_guard lock(mutex_);
      auto& idle = idle_[key];
      auto now = std::chrono::steady_clock::now();
      // The child returned last is taken first. The times grow towards the back, so once that
      // entry is over 60 seconds old the rest are too, and the loop empties the list.
      while (!idle.empty()) {
        Idle entry = std::move(idle.back());
        idle.pop_back();
        if (now - entry.since > kIdleLife) {
          expired.push_back(std::move(entry));
          continue;
        }
        found = std::move(entry.child);
        break;
      }
    }
    return found;
  }

  void Return(const std::string& key, std::unique_ptr<BridgeChild> child) {
    if (!child->Alive()) return;
    std::lock_guard lock(mutex_);
    auto& idle = idle_[key];
    if (idle.size() >= kIdlePerClass) return;  // `child` ends as it goes out of scope
    idle.push_back({std::move(child), std::chrono::steady_clock::now()});
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Idle>> idle_;
};

// Never destroyed: at exit the system closes the idle children's pipes and they end.
Pool& ThePool() {
  static Pool* pool = new Pool();
  return *pool;
}

// The deleter keeps its own copy of the key, since it may run long after the creating call has
// returned.
std::shared_ptr<BridgeChild> Share(const std::string& key, std::unique_ptr<BridgeChild> child) {
  return std::shared_ptr<BridgeChild>(child.release(), [key](BridgeChild* c) {
    ThePool().Return(key, std::unique_ptr<BridgeChild>(c));
  });
}

}  // namespace

std::shared_ptr<BridgeChild> AcquireChild(const ChildOptions& options, ChildHello* hello, HRESULT* hr,
                                          std::string* why) {
  // The interpreter is part of the class's identity: a changed setting takes effect.
  std::string key = options.interpreter.string() + '\n' + options.module.string();
  // A child that fails to renew is out of the pool already and ends here; the next idle one is
  // tried.
  while (auto idle = ThePool().Take(key)) {
    if (SUCCEEDED(idle->Renew(options.timeout, hello))) return Share(key, std::move(idle));
  }
  auto fresh = BridgeChild::Start(options, hello, hr, why);
  if (!fresh) return nullptr;
  return Share(key, std::move(fresh));
}

}  // namespace kx::automation
