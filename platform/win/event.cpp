/*
 * Implements events as shared State objects: handles that are copies, or that were obtained under
 * one name, point to the same one. The functions here hold SyncMutex() while they touch the flag
 * or the name table, and leave the waiting to detail::WaitOn. The table holds weak pointers, so a
 * name alone does not keep an event alive.
 */
#include "platform/win/event.h"

#include <map>
#include <stdexcept>
#include <vector>

namespace win {

struct Event::State : detail::Waitable {
  bool manual = false;
  bool set = false;
  std::string name;

  bool Ready() const override { return set; }
  // Consumes the signal of an auto-reset event; a manual one stays set.
  void Acquire() override {
    if (!manual) set = false;
  }
  ~State() override;
};

namespace {

// Names of live events; guarded by SyncMutex().
std::map<std::string, std::weak_ptr<Event::State>, std::less<>>& Names() {
  // Never deleted, because a State destroyed during static destruction still looks itself up here.
  static auto* names = new std::map<std::string, std::weak_ptr<Event::State>, std::less<>>;
  return *names;
}

}  // namespace

Event::State::~State() {
  if (name.empty()) return;
  std::lock_guard lock(detail::SyncMutex());
  auto it = Names().find(name);
  // A new event may already have taken the name over.
  if (it != Names().end() && it->second.expired()) Names().erase(it);
}

Event Event::Create(EventReset reset, bool initially_set, std::string_view name, bool* existed) {
  Event e;
  std::lock_guard lock(detail::SyncMutex());
  if (!name.empty()) {
    auto it = Names().find(name);
    if (it != Names().end()) {
      // The lock fails when the last handle is gone but the destructor has not yet removed the
      // entry; a new State then takes over the name below.
      if (auto live = it->second.lock()) {
        if (existed) *existed = true;
        e.state_ = std::move(live);
        return e;
      }
    }
  }
  if (existed) *existed = false;
  e.state_ = std::make_shared<State>();
  e.state_->manual = reset == EventReset::Manual;
  e.state_->set = initially_set;
  e.state_->name = std::string(name);
  if (!name.empty()) Names()[std::string(name)] = e.state_;
  return e;
}

std::optional<Event> Event::Open(std::string_view name) {
  std::lock_guard lock(detail::SyncMutex());
  auto it = Names().find(name);
  if (it == Names().end()) return std::nullopt;
  auto live = it->second.lock();
  if (!live) return std::nullopt;
  Event e;
  e.state_ = std::move(live);
  return e;
}

detail::Waitable* Event::waitable() const {
  if (!state_) throw std::logic_error("operation on an empty Event");
  return state_.get();
}

void Event::Set() const {
  auto* w = waitable();
  std::lock_guard lock(detail::SyncMutex());
  state_->set = true;
  // Called with the mutex still held, after the flag is set, so that a woken waiter finds the
  // event ready.
  w->NotifyLocked();
}

void Event::Reset() const {
  // Called for its exception on an empty Event.
  waitable();
  std::lock_guard lock(detail::SyncMutex());
  state_->set = false;
}

bool Event::IsSet() const {
  waitable();
  std::lock_guard lock(detail::SyncMutex());
  return state_->set;
}

bool Event::Wait(Millis timeout) const {
  detail::Waitable* w = waitable();
  // With one object, index 0 is the sole success value.
  return detail::WaitOn(std::span<detail::Waitable* const>(&w, 1), false, timeout) == 0;
}

std::size_t WaitForMultiple(std::span<const Event> events, bool wait_all, Millis timeout) {
  if (events.empty()) throw std::invalid_argument("WaitForMultiple: no events");
  std::vector<detail::Waitable*> objects;
  // An empty Event throws here, before any waiting starts.
  for (const Event& e : events) objects.push_back(e.waitable());
  return detail::WaitOn(objects, wait_all, timeout);
}

}  // namespace win
