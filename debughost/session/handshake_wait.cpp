#include "debughost/session/handshake_wait.h"

#include "debughost/host/wait_dialog.h"
#include "platform/win/thread.h"
#include "platform/win/ui.h"

namespace debughost {

bool WaitForHandshake(const win::Event& received, win::Millis timeout, std::uint16_t port,
                      win::Millis pollInterval) {
  if (received.Wait(timeout)) return true;

  win::Dialog dialog(WaitDialogRequest(port));
  win::Thread poller([dialog, received, pollInterval] {
    while (!dialog.IsEnded()) {
      if (received.Wait(pollInterval)) {
        dialog.End(win::IDOK);
        return;
      }
    }
  });
  int result = dialog.Run();
  poller.Join();
  // Cancel wins when it came first, even if the handshake arrived just after.
  return result == win::IDOK;
}

}  // namespace debughost
