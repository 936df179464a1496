/*
 * Adds a project factory to the solution service found through the given site, and takes it out
 * again. No state is kept between the calls, so the caller must hold the cookie.
 */
#include "project/model/project_type.h"

#include "project/model/factory.h"
#include "project/model/project.h"

namespace kx::project {

namespace {
// Null for a null site or a failed query; both callers turn that into E_NOINTERFACE.
com::ComPtr<IVsSolution> SolutionOf(IServiceProvider* site) {
  com::ComPtr<IVsSolution> solution;
  if (site) site->QueryService(SID_SVsSolution, com::IidOf<IVsSolution>(), reinterpret_cast<void**>(solution.Put()));
  return solution;
}
}  // namespace

HRESULT RegisterProjectType(IServiceProvider* site, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  auto solution = SolutionOf(site);
  if (!solution) return E_NOINTERFACE;
  auto factory = com::Make<CPythonProjectFactory>(site);
  return solution->RegisterProjectFactory(CLSID_PythonProject, factory.Get(), cookie);
}

HRESULT UnregisterProjectType(IServiceProvider* site, DWORD cookie) {
  auto solution = SolutionOf(site);
  if (!solution) return E_NOINTERFACE;
  return solution->UnregisterProjectFactory(cookie);
}

}  // namespace kx::project
