/*
 * Runs a solution inside its own environment so that commands can open, search and save projects.
 * The constructor loads the package or registers its parts directly, and later calls go through
 * the solution, which owns the opened projects. Most failures surface as WorkspaceError with text
 * from Why, while Find reports a miss as VSITEMID_NIL.
 */
#include "apps/kestrix/project_workspace.h"

#include <cstdio>
#include <filesystem>

#include "common/paths.h"
#include "common/text.h"
#include "host/shell/solution.h"
#include "platform/com/activation.h"
#include "platform/com/errorinfo.h"
#include "platform/vsip/package.h"
#include "platform/vsip/persist_file.h"
#include "project/model/project.h"
#include "project/model/project_type.h"
#include "project/model/symbol_library.h"

namespace kestrix {

using kx::com::ComPtr;

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  auto a = std::filesystem::absolute(path, ec);
  // If the path cannot be made absolute, it is normalised as given.
  return kx::NormalizePath(ec ? path : a.string());
}

std::string Why(HRESULT hr) {
  // Taking the error information consumes it, so call this once, right after the failing call.
  // Without a description, a code not listed below is printed in hex: E_INVALIDARG gives "failed
  // with 0x80070057".
  if (auto e = kx::com::TakeErrorText(); e && !e->description.empty()) return kx::WideToAnsi(e->description);
  switch (hr) {
    case E_FAIL: return "the operation failed (E_FAIL)";
    case E_ABORT: return "the operation was refused (E_ABORT)";
    case STG_E_FILEALREADYEXISTS: return "the file is already in the project";
    case OLE_E_PROMPTSAVECANCELLED: return "the project file may not be changed";
    case REGDB_E_CLASSNOTREG: return "a component is not registered; run `kestrix register`";
    default: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
      return std::string("failed with ") + buf;
    }
  }
}

ProjectWorkspace::ProjectWorkspace() {
  ComPtr<IVsPackage> package;
  bool loaded = SUCCEEDED(env_.LoadPackage(kx::project::GUID_PythonPackage, package.Put()));
  if (FAILED(env_.QueryService(SID_SVsSolution, solution_.Put()))) throw WorkspaceError("the environment has no solution");
  // The registrations go to this environment's site only. library_cookie_ stays 0 when the package
  // loaded, which tells the destructor that there is nothing to revoke.
  if (!loaded) {
    DWORD cookie = 0;
    kx::project::RegisterProjectType(env_.site(), &cookie);
    kx::project::RegisterSymbolLibrary(env_.site(), &library_cookie_);
  }
}

ProjectWorkspace::~ProjectWorkspace() {
  // Projects close while the symbol library and the environment they were opened in still exist.
  if (auto* s = env_.Builtin<kx::host::Solution>()) s->CloseAll();
  if (library_cookie_) kx::project::RevokeSymbolLibrary(env_.site(), library_cookie_);
  env_.Close();
}

IVsHierarchy* ProjectWorkspace::Open(const std::string& path) {
  std::string full = AbsolutePath(path);
  if (!std::filesystem::is_regular_file(full)) throw WorkspaceError(path + ": no such project file");
  std::u16string file = kx::AnsiToWide(full);
  // A project that is already open is returned as it is, so naming a file twice does not create it
  // twice. The result is a borrowed pointer, valid while the solution keeps the project open.
  for (auto& p : Projects()) {
    ComPtr<IPersistFileFormat> persist;
    LPOLESTR cur = nullptr;
    DWORD format = 0;
    if (SUCCEEDED(p->QueryInterface(IPersistFileFormat::iid, reinterpret_cast<void**>(persist.Put()))) &&
        SUCCEEDED(persist->GetCurFile(&cur, &format)) && cur) {
      bool same = kx::PathsEqual(std::u16string_view(cur), file);
      // GetCurFile allocates the name for the caller, so it is freed on both outcomes, after the
      // comparison.
      CoTaskMemFree(cur);
      if (same) return p.Get();
    }
  }
  ComPtr<IVsHierarchy> h;
  HRESULT hr = solution_->CreateProject(kx::project::CLSID_PythonProject, file.c_str(), nullptr, nullptr, CPF_OPENFILE,
                                        IVsHierarchy::iid, reinterpret_cast<void**>(h.Put()));
  if (FAILED(hr)) throw WorkspaceError(path + ": " + Why(hr));
  return h.Get();  // the solution keeps it
}

std::vector<ComPtr<IVsHierarchy>> ProjectWorkspace::Projects() {
  auto* s = env_.Builtin<kx::host::Solution>();
  return s ? s->Projects() : std::vector<ComPtr<IVsHierarchy>>{};
}

void ProjectWorkspace::SaveChanged() {
  for (auto& p : Projects()) {
    ComPtr<IPersistFileFormat> persist;
    if (FAILED(p->QueryInterface(IPersistFileFormat::iid, reinterpret_cast<void**>(persist.Put())))) continue;
    BOOL dirty = FALSE;
    if (FAILED(persist->IsDirty(&dirty)) || !dirty) continue;
    // A null name saves to the project's current file.
    HRESULT hr = persist->Save(nullptr, TRUE, 0);
    if (FAILED(hr)) throw WorkspaceError("cannot save a project: " + Why(hr));
  }
}

VSITEMID ProjectWorkspace::Find(IVsHierarchy* project, const std::string& file) {
  ComPtr<IVsProject> p;
  if (FAILED(project->QueryInterface(IVsProject::iid, reinterpret_cast<void**>(p.Put())))) return VSITEMID_NIL;
  std::u16string path = kx::AnsiToWide(AbsolutePath(file));
  BOOL found = FALSE;
  VSDOCINPROJECT priority = 0;
  VSITEMID id = VSITEMID_NIL;
  // A match on the root is the project itself, not an item in it, so it counts as not found.
  if (FAILED(p->IsDocumentInProject(path.c_str(), &found, &priority, &id)) || !found || id == VSITEMID_ROOT)
    return VSITEMID_NIL;
  return id;
}

}  // namespace kestrix
