#pragma once
// The project factory the package registers for the Python project type: makes a
// project file from a template (clone) or opens one, then initialises a project.
#include "platform/com/object.h"
#include "platform/vsip/project.h"

namespace kx::project {

class CPythonProjectFactory : public com::Object<IVsProjectFactory> {
 public:
  // `site`: the package's site, handed to every new project (may be null).
  explicit CPythonProjectFactory(IServiceProvider* site = nullptr) : site_(site) {}
  HRESULT CanCreateProject(LPCOLESTR file, DWORD flags, BOOL* can) override;
  HRESULT CreateProject(LPCOLESTR file, LPCOLESTR location, LPCOLESTR name, DWORD flags, REFIID iid, void** project,
                        BOOL* canceled) override;
  HRESULT SetSite(IServiceProvider*) override { return S_OK; }
  HRESULT Close() override { return S_OK; }

 private:
  com::ComPtr<IServiceProvider> site_;
};

}  // namespace kx::project
