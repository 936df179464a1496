// The solution's events and its references to projects and items. A reference is
// "{project type}|project file|item path"; resolving one whose project is not open
// opens that project, so a paste can reach items copied in another session.
#include <algorithm>

#include "common/paths.h"
#include "common/text.h"
#include "host/shell/solution.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/vsip/persist_file.h"

namespace kx::host {

namespace {

// Gives the project's file path, or an empty string when the hierarchy lacks IPersistFileFormat or
// reports no file. GetCurFile hands over a task-allocated string, which is copied and then freed
// here.
std::u16string ProjectFile(IVsHierarchy* hierarchy) {
  kx::com::ComPtr<IPersistFileFormat> persist;
  if (FAILED(hierarchy->QueryInterface(IPersistFileFormat::iid, reinterpret_cast<void**>(persist.Put())))) return {};
  LPOLESTR file = nullptr;
  DWORD format = 0;
  if (FAILED(persist->GetCurFile(&file, &format)) || !file) return {};
  std::u16string out(file);
  CoTaskMemFree(file);
  return out;
}

}  // namespace

void Solution::FireAfterOpen(IVsHierarchy* hierarchy) {
  // The loop runs over a copy, so a sink may advise or unadvise from inside its callback without
  // disturbing the iteration. A sink removed that way still receives the current event.
  auto sinks = event_sinks_;
  for (auto& [cookie, sink] : sinks) sink->OnAfterOpenProject(hierarchy, FALSE);
}

void Solution::FireBeforeClose(IVsHierarchy* hierarchy) {
  auto sinks = event_sinks_;
  for (auto& [cookie, sink] : sinks) sink->OnBeforeCloseProject(hierarchy, FALSE);
}

HRESULT Solution::AdviseSolutionEvents(IVsSolutionEvents* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_INVALIDARG;
  *cookie = next_cookie_++;
  event_sinks_.emplace_back(*cookie, kx::com::ComPtr<IVsSolutionEvents>(sink));
  return S_OK;
}

HRESULT Solution::UnadviseSolutionEvents(DWORD cookie) {
  auto before = event_sinks_.size();
  std::erase_if(event_sinks_, [cookie](const auto& e) { return e.first == cookie; });
  // An unchanged size means no sink had this cookie.
  return event_sinks_.size() == before ? E_INVALIDARG : S_OK;
}

// The unique name is the project's file path, so a project without a file has none and the call
// gives E_FAIL.
HRESULT Solution::GetUniqueNameOfProject(IVsHierarchy* hierarchy, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (!hierarchy) return E_INVALIDARG;
  std::u16string file = ProjectFile(hierarchy);
  if (file.empty()) return E_FAIL;
  *name = kx::com::AllocBstr(file);
  return S_OK;
}

// Joins type, project file and document path with bars, the form that GetItemOfProjref splits
// again. Type T, file a.prj and document b.cs give "T|a.prj|b.cs".
HRESULT Solution::GetProjrefOfItem(IVsHierarchy* hierarchy, VSITEMID item, BSTR* projref) {
  if (!projref) return E_POINTER;
  *projref = nullptr;
  if (!hierarchy) return E_INVALIDARG;
  kx::com::ComPtr<IVsProject> project;
  HRESULT hr = hierarchy->QueryInterface(IVsProject::iid, reinterpret_cast<void**>(project.Put()));
  if (FAILED(hr)) return hr;
  kx::com::Bstr doc;
  if (FAILED(hr = project->GetMkDocument(item, doc.Put()))) return hr;
  GUID type = GUID_NULL;
  // The result is not checked: if the hierarchy sets no type, the reference carries the null GUID.
  // GetItemOfProjref does not read the type part, so such a reference can still be resolved.
  hierarchy->GetGuidProperty(VSITEMID_ROOT, VSHPROPID_TypeGuid, &type);
  std::u16string ref = kx::AnsiToWide(kx::com::FormatGuid(type)) + u"|" + ProjectFile(hierarchy) + u"|" +
                       std::u16string(kx::com::BstrView(doc.Get()));
  *projref = kx::com::AllocBstr(ref);
  return S_OK;
}

HRESULT Solution::GetItemOfProjref(LPCOLESTR projref, IVsHierarchy** hierarchy, VSITEMID* item) {
  if (!hierarchy || !item) return E_POINTER;
  *hierarchy = nullptr;
  *item = VSITEMID_NIL;
  std::u16string_view ref = projref ? projref : u"";
  auto first = ref.find(u'|');
  // In "T|a.prj|b.cs" the bars are at 1 and 7, so the file is the 5 characters from 2 and the
  // document starts at 8. Further bars stay in the document part. A null reference counts as empty
  // and fails here with E_INVALIDARG.
  auto second = first == std::u16string_view::npos ? first : ref.find(u'|', first + 1);
  if (second == std::u16string_view::npos) return E_INVALIDARG;
  std::u16string file(ref.substr(first + 1, second - first - 1));
  std::u16string doc(ref.substr(second + 1));
  kx::com::ComPtr<IVsHierarchy> owner;
  // The loop does not stop at a match, so of two open projects with the same file the later one is
  // used.
  for (auto& p : projects_)
    if (kx::PathsEqual(ProjectFile(p.Get()), file)) owner = p;
  if (!owner) {
    // Not open in this solution: open it through whichever factory takes it.
    for (const auto& f : std::vector<Factory>(factories_)) {
      // The factories are iterated as a copy because CreateProject runs package code, which may
      // register or unregister factories meanwhile.
      kx::com::ComPtr<IVsHierarchy> opened;
      // Success also lists the project and fires the open event, so it stays open even if the item
      // is not found below.
      if (SUCCEEDED(CreateProject(f.type, file.c_str(), nullptr, nullptr, CPF_OPENFILE, IVsHierarchy::iid,
                                  reinterpret_cast<void**>(opened.Put())))) {
        owner = opened;
        break;
      }
    }
    if (!owner) return E_FAIL;
  }
  kx::com::ComPtr<IVsProject> project;
  HRESULT hr = owner->QueryInterface(IVsProject::iid, reinterpret_cast<void**>(project.Put()));
  if (FAILED(hr)) return hr;
  BOOL found = FALSE;
  VSDOCINPROJECT priority = 0;
  VSITEMID id = VSITEMID_NIL;
  // The answer goes into locals first; the caller's outputs keep null and VSITEMID_NIL unless the
  // document is found.
  hr = project->IsDocumentInProject(doc.c_str(), &found, &priority, &id);
  if (FAILED(hr)) return hr;
  if (!found) return E_FAIL;
  *hierarchy = owner.Detach();
  *item = id;
  return S_OK;
}

}  // namespace kx::host
