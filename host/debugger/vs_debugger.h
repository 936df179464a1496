#pragma once
// The environment's debugger service (IVsDebugger). LaunchDebugTargets starts the
// debug host of each target as the DAP front end does: the target's executable,
// argument string and directory, KESTRIX_DAP for the way back and the target's
// environment entries (the session key). The started host is handed to the front
// end that asked for the launch, which then shows the session.
#include <functional>

#include "host/debugger/host_start.h"
#include "platform/com/object.h"
#include "platform/vsip/debugger.h"

namespace kx::debugger {

using SessionTaker = std::function<void(StartedHost host, DWORD launchFlags)>;

// The front end that shows the sessions that launches start (one launch at a time in a
// process); none: a launch fails, as nothing could show it. Returns the previous one.
SessionTaker SetSessionTaker(SessionTaker taker);

class VsDebugger final : public com::Object<IVsDebugger> {
 public:
  using Interface = IVsDebugger;
  static constexpr GUID kSid = SID_SVsShellDebugger;
  HRESULT LaunchDebugTargets(ULONG cTargets, VsDebugTargetInfo* rgDebugTargetInfo) override;
};

}  // namespace kx::debugger
