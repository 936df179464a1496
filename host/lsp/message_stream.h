#pragma once
// The base protocol's framing is the shared Content-Length framing: bytes go
// in as they arrive; whole messages, or what was wrong with the next one, come
// out, and reading goes on after a fault.
#include "common/content_length_framing.h"

namespace kx::lsp {

using Json = nlohmann::json;

using framing::Frame;
using framing::Incoming;
using framing::kMaxMessageSize;
using framing::MessageReader;

}  // namespace kx::lsp
