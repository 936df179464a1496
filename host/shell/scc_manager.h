#pragma once
// The environment's source-control manager: keeps the projects that registered with
// it, shows no glyphs (no source-control provider runs here).
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/vsip/project.h"

namespace kx::host {

struct SccRegistration {
  IUnknown* project;  // identity only; not held
  std::u16string projectName, auxPath, localPath, provider;
};

class CSccManager;
com::ComPtr<IVsSccManager2> MakeSccManager();
// What the manager holds now (for the front ends and tests).
std::vector<SccRegistration> SccRegistrations(IVsSccManager2* manager);

}  // namespace kx::host
