/*
 * Keeps the registered project factories and the list of open projects. CreateProject finds a
 * factory by type, lets it build the hierarchy, then sites, lists and announces the project;
 * closing announces first and calls Close afterwards, so sinks still see an open project.
 */
#include "host/shell/solution.h"

#include <algorithm>

#include "host/shell/environment.h"
#include "host/shell/service_registry.h"

namespace kx::host {

namespace {
const ServiceRegistration registration{SID_SVsSolution, [](Environment&) -> kx::com::ComPtr<IUnknown> {
                                         return kx::com::ComPtr<IUnknown>(kx::com::Make<Solution>()->GetUnknown());
                                       }};
}  // namespace

// The counter starts at 1 and also numbers event sinks: a factory registered first gets 1, and a
// sink advised next gets 2.
HRESULT Solution::RegisterProjectFactory(REFGUID type, IVsProjectFactory* factory, DWORD* cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  *cookie = next_cookie_++;
  factories_.push_back({type, kx::com::ComPtr<IVsProjectFactory>(factory), *cookie});
  return S_OK;
}

HRESULT Solution::UnregisterProjectFactory(DWORD cookie) {
  auto it = std::find_if(factories_.begin(), factories_.end(), [&](const Factory& f) { return f.cookie == cookie; });
  if (it == factories_.end()) return E_INVALIDARG;
  factories_.erase(it);
  return S_OK;
}

HRESULT Solution::CreateProject(REFGUID type, LPCOLESTR moniker, LPCOLESTR location, LPCOLESTR name, DWORD flags,
                                REFIID iid, void** project) {
  if (!project) return E_POINTER;
  *project = nullptr;
  // If a type was registered twice, the earlier registration is used.
  auto it = std::find_if(factories_.begin(), factories_.end(), [&](const Factory& f) { return f.type == type; });
  if (it == factories_.end()) return REGDB_E_CLASSNOTREG;  // no package registered that project type
  kx::com::ComPtr<IVsHierarchy> hierarchy;
  BOOL canceled = FALSE;
  HRESULT hr = it->factory->CreateProject(moniker, location, name, flags, kx::com::IidOf<IVsHierarchy>(),
                                          reinterpret_cast<void**>(hierarchy.Put()), &canceled);
  if (FAILED(hr)) return hr;
  // A factory can report success and still have been canceled or have produced nothing; both cases
  // become E_ABORT and nothing is listed.
  if (canceled || !hierarchy) return E_ABORT;
  Environment* env = Environment::Current();
  hierarchy->SetSite(env ? env->site() : nullptr);
  // Listed before the event fires, so a sink that asks the solution for its projects already finds
  // this one.
  projects_.push_back(hierarchy);
  FireAfterOpen(hierarchy.Get());
  return hierarchy->QueryInterface(iid, project);
}

HRESULT Solution::CloseSolutionElement(DWORD, IVsHierarchy* hierarchy, DWORD) {
  if (!hierarchy) return E_INVALIDARG;
  auto it = std::find_if(projects_.begin(), projects_.end(),
                         [&](const auto& p) { return p.Get() == hierarchy; });
  if (it == projects_.end()) return E_INVALIDARG;
  // Holds a reference of its own, because erasing the list entry drops the solution's before Close
  // is called.
  kx::com::ComPtr<IVsHierarchy> keep = *it;
  FireBeforeClose(keep.Get());
  projects_.erase(it);
  return keep->Close();
}

void Solution::CloseAll() {
  // Moving the list out leaves projects_ empty, so a sink that calls back during the loop sees no
  // open projects, and CloseSolutionElement answers E_INVALIDARG.
  auto open = std::move(projects_);
  for (auto& p : open) {
    FireBeforeClose(p.Get());
    p->Close();
  }
}

}  // namespace kx::host
