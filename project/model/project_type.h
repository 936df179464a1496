#pragma once
// Registration of the Python project type with the environment: the package calls
// this from its SetSite (and the unregistration at its Close), so that the solution
// opens .pythonproj files through the project factory.
#include "platform/vsip/service_provider.h"

namespace kx::project {

// Makes a factory sited with `site` and registers it with the site's solution service.
HRESULT RegisterProjectType(IServiceProvider* site, DWORD* cookie);
HRESULT UnregisterProjectType(IServiceProvider* site, DWORD cookie);

}  // namespace kx::project
