#pragma once
// An environment with the project package loaded and Python projects opened in its
// solution, for the commands that work on projects the way the IDE does. When the
// package is not installed, the project type and the symbol library are registered
// the way the package would at siting.
#include <stdexcept>
#include <string>
#include <vector>

#include "host/shell/environment.h"
#include "platform/com/comptr.h"
#include "platform/vsip/project.h"

namespace kestrix {

class WorkspaceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProjectWorkspace {
 public:
  ProjectWorkspace();
  ~ProjectWorkspace();
  ProjectWorkspace(const ProjectWorkspace&) = delete;
  ProjectWorkspace& operator=(const ProjectWorkspace&) = delete;

  kx::host::Environment& Env() { return env_; }
  // Opens a project file through the solution; throws WorkspaceError naming it.
  IVsHierarchy* Open(const std::string& path);
  // Every project the solution has open now (some the solution opened itself).
  std::vector<kx::com::ComPtr<IVsHierarchy>> Projects();
  // Saves each open project with unsaved changes; throws on the first failure.
  void SaveChanged();
  // The item with that file (absolute or relative to the current directory).
  VSITEMID Find(IVsHierarchy* project, const std::string& file);

 private:
  kx::host::Environment env_;
  kx::com::ComPtr<IVsSolution> solution_;
  DWORD library_cookie_ = 0;
};

// An absolute, normalised form of a path given on the command line.
std::string AbsolutePath(const std::string& path);
// What a failed call means, for a message: its error information, else its code.
std::string Why(HRESULT hr);

}  // namespace kestrix
