#pragma once
// A requester that forwards every operation to the session's own and times it into
// the host's trace (call_trace.h). The session puts it in place only when tracing is on.
#include "platform/com/object.h"
#include "requester/irequester.h"

namespace debughost {

// `inner` itself when tracing is off, else a forwarding wrapper around it.
kx::com::ComPtr<IRequester> TracedRequester(IRequester* inner);

}  // namespace debughost
