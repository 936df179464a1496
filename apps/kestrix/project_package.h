#pragma once
// Opening the environment with the project package loaded, for the commands
// that drive the package through the environment.
#include <string>

#include "host/shell/environment.h"
#include "platform/vsip/package.h"

namespace kestrix {

// The project package, loaded and sited; null with a message for the user in `error`.
kx::com::ComPtr<IVsPackage> LoadProjectPackage(kx::host::Environment& env, std::string* error);

}  // namespace kestrix
