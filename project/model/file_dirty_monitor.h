#pragma once
// The file-dirty monitor service of the project package: which files changed since
// someone last looked. The language service marks files as its views edit them;
// the symbol browser asks and marks them clean again.
#include "platform/com/comptr.h"
#include "platform/com/unknown.h"
// The contract is the platform's, shared with the language that calls it.
#include "platform/vsip/file_dirty_monitor.h"


namespace kx::project {

// The service the package offers the monitor under (SID_SFileIsDirtyMonitor).
inline constexpr GUID kFileIsDirtyMonitorService = com::Guid("9E3AE97E-DCC4-4FE0-BE32-A976B50478E4");

// The package's one monitor, made on first request.
com::ComPtr<IFileIsDirtyMonitor> FileDirtyMonitor();

}  // namespace kx::project
