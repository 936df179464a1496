#pragma once
// The wait for the handshake: a plain wait first, then, when the program has not
// connected in time, the modal wait dialog (resource 116) until it does or the user
// cancels.
#include <cstdint>
#include <functional>

#include "platform/win/event.h"
#include "platform/win/timeout.h"

namespace debughost {

// Waits up to `timeout` for `received`; then shows the dialog for `port`, which a
// second thread closes as soon as `received` is set (looking every `pollInterval`).
// True when the handshake arrived, false when the dialog was cancelled. When
// `abandoned` is given and answers true (asked every `pollInterval`, before and
// during the dialog), nothing can come any more: false at once, without a dialog.
bool WaitForHandshake(const win::Event& received, win::Millis timeout, std::uint16_t port,
                      win::Millis pollInterval = 10, std::function<bool()> abandoned = {});

}  // namespace debughost
