#pragma once
// Output groups of a configuration ("Built", "SourceFiles") and their outputs.
#include "platform/vsip/project_cfg.h"

namespace kx::launch {

class ProjectConfig;

// A group of type 1 to 4 for the configuration (which it keeps alive).
HRESULT MakeOutputGroup(ProjectConfig* config, DWORD type, IVsOutputGroup** group);

}  // namespace kx::launch
