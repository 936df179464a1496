/*
 * Turns a burst of kicks into one posted command, sent when a full pause has passed without
 * another kick. A detached thread does the waiting and shares State with the owner, so State lives
 * as long as either needs it. The destructor asks the thread to quit and waits for it up to the
 * grace period.
 */
#pragma once
// DelayThread: the buffer monitor's debounce of the outlining refresh.
#include <atomic>
#include <memory>
#include <thread>

#include "langsvc/background_check.h"
#include "langsvc/guids.h"
#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/event.h"
#include "platform/win/wait_core.h"

namespace kx::langsvc {

// Posts command 272 once the buffer has had no edit for the pause.
class DelayThread {
 public:
  DelayThread(IVsUIShell* shell, win::Millis pause = 1000, win::Millis grace = 2000)
      : state_(std::make_shared<State>()) {
    state_->shell = shell;
    state_->pause = pause;
    state_->grace = grace;
    std::thread([s = state_] { s->Run(); }).detach();
  }
  ~DelayThread() {
    state_->quit.Set();
    // Past the grace period the thread may still be running; the flag stops later posts.
    if (!state_->ended.Wait(state_->grace)) state_->abandoned = true;
  }
  void Kick() { state_->kick.Set(); }

 private:
  struct State {
    kx::com::ComPtr<IVsUIShell> shell;
    win::Millis pause = 1000, grace = 2000;
    win::Event kick = win::Event::Create(win::EventReset::Auto);
    win::Event quit = win::Event::Create(win::EventReset::Manual);
    win::Event ended = win::Event::Create(win::EventReset::Manual);
    std::atomic<bool> abandoned{false};
    void Run() {
      const win::Event waited[] = {kick, quit};
      bool armed = false;
      for (;;) {
        // Index 0 is kick, 1 is quit. Kicks at 0, 400 and 900 ms with a pause of 1000 post once,
        // at about 1900 ms.
        std::size_t which = win::WaitForMultiple(waited, false, armed ? pause : win::kInfinite);
        if (which == 1) break;
        if (which == 0) {
          armed = true;
          continue;
        }
        armed = false;
        if (!abandoned && shell) {
          kx::com::Variant one(LONG(1));
          shell->PostExecCommand(&kLanguageGuid, kCmdOutlineNow, 0, &one);
        }
      }
      // Released before ended is set, so the thread no longer holds the shell once the
      // destructor's wait succeeds.
      shell.Reset();
      ended.Set();
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace kx::langsvc
