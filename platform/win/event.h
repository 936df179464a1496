#pragma once
// Events: auto-reset (a wait that sees it set consumes it, waking one waiter) and
// manual-reset (stays set until Reset, waking every waiter). An event may carry a
// name; creating or opening that name elsewhere in the process gives the same
// event for as long as some handle to it lives.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/win/timeout.h"
#include "platform/win/wait_core.h"

namespace win {

enum class EventReset { Auto, Manual };

class Event {
 public:
  Event() = default;  // no event; every operation on it throws std::logic_error

  // A new event, or with a name already in use, the existing one (whose reset kind
  // and state stay as they are); `existed` tells which happened.
  static Event Create(EventReset reset, bool initially_set = false, std::string_view name = {},
                      bool* existed = nullptr);
  // The live event of that name, if any.
  static std::optional<Event> Open(std::string_view name);

  void Set() const;
  void Reset() const;
  // True when the event was set within `timeout`; an auto-reset event is then reset.
  bool Wait(Millis timeout = kInfinite) const;
  // The state, without consuming it.
  bool IsSet() const;

  explicit operator bool() const { return state_ != nullptr; }
  bool operator==(const Event& other) const { return state_ == other.state_; }

  detail::Waitable* waitable() const;

  struct State;  // opaque; public only so the name table can refer to it

 private:
  std::shared_ptr<State> state_;
};

// Waits for any one (wait_all false: returns its index, the lowest when several are
// set) or for all at once (returns 0; auto-reset events are consumed only when all
// are set together). Returns kWaitTimeout when the time runs out.
std::size_t WaitForMultiple(std::span<const Event> events, bool wait_all, Millis timeout = kInfinite);

}  // namespace win
