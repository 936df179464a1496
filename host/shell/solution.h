#pragma once
// The environment's solution: the open projects, each opened or created through the
// factory that a package registered for its project type, and closed through it.
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/clipboard.h"
#include "platform/vsip/object_browser.h"
#include "platform/vsip/project.h"

namespace kx::host {

class Environment;

class Solution : public kx::com::Object<IVsSolution, IVsSolutionEventSource, IVsSolutionReferences> {
 public:
  static constexpr GUID kSid = SID_SVsSolution;
  using Interface = IVsSolution;

  HRESULT CreateProject(REFGUID type, LPCOLESTR moniker, LPCOLESTR location, LPCOLESTR name, DWORD flags,
                        REFIID iid, void** project) override;
  HRESULT CloseSolutionElement(DWORD options, IVsHierarchy* hierarchy, DWORD cookie) override;
  HRESULT RegisterProjectFactory(REFGUID type, IVsProjectFactory* factory, DWORD* cookie) override;
  HRESULT UnregisterProjectFactory(DWORD cookie) override;

  // Solution events and project references (solution_events.cpp).
  HRESULT AdviseSolutionEvents(IVsSolutionEvents* sink, DWORD* cookie) override;
  HRESULT UnadviseSolutionEvents(DWORD cookie) override;
  HRESULT GetUniqueNameOfProject(IVsHierarchy* hierarchy, BSTR* name) override;
  HRESULT GetProjrefOfItem(IVsHierarchy* hierarchy, VSITEMID item, BSTR* projref) override;
  HRESULT GetItemOfProjref(LPCOLESTR projref, IVsHierarchy** hierarchy, VSITEMID* item) override;

  // The open projects, in opening order.
  std::vector<kx::com::ComPtr<IVsHierarchy>> Projects() const { return projects_; }
  // Closes every project (at the environment's close).
  void CloseAll();

 private:
  struct Factory {
    GUID type;
    kx::com::ComPtr<IVsProjectFactory> factory;
    DWORD cookie;
  };
  std::vector<Factory> factories_;
  std::vector<kx::com::ComPtr<IVsHierarchy>> projects_;
  std::vector<std::pair<DWORD, kx::com::ComPtr<IVsSolutionEvents>>> event_sinks_;
  void FireAfterOpen(IVsHierarchy* hierarchy);
  void FireBeforeClose(IVsHierarchy* hierarchy);
  DWORD next_cookie_ = 1;
};

}  // namespace kx::host
