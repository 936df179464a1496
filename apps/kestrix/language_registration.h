#pragma once
// The Python language for a front end that runs an editor: this
// installation's language service, registered when ".py" has none.
#include <string>

#include "platform/com/types.h"

namespace kestrix {

// Registers this installation's language service (and its styling component
// unless some registration of it exists), noting it on stderr under `who`
// (quietly when `who` is empty).
HRESULT RegisterInstalledLanguage(const std::string& who);

}  // namespace kestrix
