/*
 * Waits for an event in two stages: quietly until the timeout, then behind a modal dialog that a
 * poller thread can end. Both stages also ask whether waiting has become pointless, if the caller
 * gave a way to tell.
 */
#include "debughost/session/handshake_wait.h"

#include <atomic>
#include <chrono>

#include "debughost/host/wait_dialog.h"
#include "platform/win/thread.h"
#include "platform/win/ui.h"

namespace debughost {

bool WaitForHandshake(const win::Event& received, win::Millis timeout, std::uint16_t port,
                      win::Millis pollInterval, std::function<bool()> abandoned) {
  if (!abandoned) {
    if (received.Wait(timeout)) return true;
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    do {
      if (received.Wait(pollInterval)) return true;
      // The event may have been set since the wait above ran out, so it is looked at once more.
      if (abandoned()) return received.Wait(0);
    } while (std::chrono::steady_clock::now() < deadline);
  }

  win::Dialog dialog(WaitDialogRequest(port));
  std::atomic<bool> gaveUp{false};
  win::Thread poller([dialog, received, pollInterval, abandoned, &gaveUp] {
    while (!dialog.IsEnded()) {
      if (received.Wait(pollInterval)) {
        dialog.End(win::IDOK);
        return;
      }
      if (abandoned && abandoned()) {
        gaveUp = true;
        dialog.End(win::IDCANCEL);
        return;
      }
    }
  });
  int result = dialog.Run();
  // The poller writes gaveUp by reference, so it must finish before gaveUp is read or goes out of
  // scope.
  poller.Join();
  if (gaveUp) return received.Wait(0);
  // Cancel wins when it came first, even if the handshake arrived just after.
  return result == win::IDOK;
}

}  // namespace debughost
