#pragma once
// The file-dirty monitor service of the project package: which files changed since
// someone last looked. The language service marks files as its views edit them;
// the symbol browser asks and marks them clean again.
#include "platform/com/comptr.h"
#include "platform/com/unknown.h"

struct IFileIsDirtyMonitor : IUnknown {
  KX_INTERFACE_ID("C61450F5-6C2D-4740-9F98-80388A5D9BB1", IUnknown);
  virtual HRESULT MarkDirty(LPCOLESTR pszPath) = 0;
  virtual HRESULT MarkClean(LPCOLESTR pszPath) = 0;
  // A path never seen before counts as dirty (and is remembered so).
  virtual HRESULT IsDirty(LPCOLESTR pszPath, BOOL* pfDirty) = 0;
};
namespace kx::project {

// The service the package offers the monitor under (SID_SFileIsDirtyMonitor).
inline constexpr GUID kFileIsDirtyMonitorService = com::Guid("9E3AE97E-DCC4-4FE0-BE32-A976B50478E4");

// The package's one monitor, made on first request.
com::ComPtr<IFileIsDirtyMonitor> FileDirtyMonitor();

}  // namespace kx::project
