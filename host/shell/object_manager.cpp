/*
 * Keeps the library managers that packages register and, independently of them, reads one
 * library's lists into a tree of nodes. Browse uses none of the registered state: its caller
 * supplies the library, and ReadList walks down from the project list, calling itself for each
 * child list that opens. A child list that fails is noted and the walk goes on, while failure to
 * open the project list itself is returned.
 */
#include "host/shell/object_manager.h"

#include <algorithm>

#include "host/shell/service_registry.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/vsip/project.h"

namespace kx::host {

namespace {

const ServiceRegistration registration{SID_SVsObjectManager, [](Environment&) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<ObjectManager>();
}};

using Failures = std::vector<BrowseFailure>;

// The nodes of one list, with the child lists of the given types under each.
void ReadList(IVsObjectList* list, DWORD type, const std::vector<DWORD>& child_types, std::vector<BrowseNode>* out,
              Failures* failures, int depth) {
  ULONG count = 0;
  // A list whose count cannot be read adds no nodes and no entry in failures.
  if (FAILED(list->GetItemCount(&count))) return;
  for (ULONG i = 0; i < count; ++i) {
    BrowseNode node;
    node.list_type = type;
    kx::com::Bstr text, context;
    // An item whose text cannot be read still gets a node, with an empty name.
    if (SUCCEEDED(list->GetText(i, 0, text.Put()))) node.name = std::u16string(kx::com::BstrView(text.Get()));
    list->GetSourceContext(i, context.Put(), &node.line);
    if (type != LLT_PROJECTS) {
      kx::com::ComPtr<IVsHierarchy> owner;
      VSITEMID item = VSITEMID_NIL;
      ULONG n = 0;
      kx::com::ComPtr<IVsProject> project;
      kx::com::Bstr doc;
      // Each step needs the one before it: the owning hierarchy, its project interface, then the
      // item's document. If one fails, the file stays empty and the node is kept.
      if (SUCCEEDED(list->CountSourceItems(i, owner.Put(), &item, &n)) && owner &&
          SUCCEEDED(owner->QueryInterface(IVsProject::iid, reinterpret_cast<void**>(project.Put()))) &&
          SUCCEEDED(project->GetMkDocument(item, doc.Put())))
        node.file = std::u16string(kx::com::BstrView(doc.Get()));
    }
    // Projects are read at depth 0, packages at 1, their classes and members at 2, and the members
    // of a class at 3, where nothing more is opened.
    if (depth < 3) {
      for (DWORD t : child_types) {
        kx::com::ComPtr<IVsObjectList> child;
        HRESULT hr = list->GetList(i, t, 0, child.Put());
        if (FAILED(hr)) {
          // Taken now: the next failure's words would replace these.
          auto why = kx::com::TakeErrorText();
          if (failures) failures->push_back({node.name, hr, why ? why->description : std::u16string()});
          continue;
        }
        // Success without a list means there is nothing to show, which is not a failure.
        if (!child) continue;
        // What each level opens into, as the browser asks for it.
        std::vector<DWORD> next;
        if (t == LLT_PACKAGE) next = {LLT_CLASSES, LLT_MEMBERS};
        else if (t == LLT_CLASSES) next = {LLT_MEMBERS};
        // Lists of different types share one children vector in the order asked for, so a
        // package's classes come before its members.
        ReadList(child.Get(), t, next, &node.children, failures, depth + 1);
      }
    }
    out->push_back(std::move(node));
  }
}

}  // namespace

// Cookies count up from 1 and are not given back on unregistering. The class id is not checked for
// duplicates, so registering twice makes two entries, each removed by its own cookie.
HRESULT ObjectManager::RegisterLibMgr(REFGUID clsid, IUnknown* manager, DWORD* cookie) {
  if (!manager || !cookie) return E_INVALIDARG;
  kx::com::ComPtr<IVsLibraryMgr> mgr;
  HRESULT hr = manager->QueryInterface(IVsLibraryMgr::iid, reinterpret_cast<void**>(mgr.Put()));
  if (FAILED(hr)) return hr;
  *cookie = next_cookie_++;
  entries_.push_back({clsid, mgr, *cookie});
  return S_OK;
}

HRESULT ObjectManager::UnregisterLibMgr(DWORD cookie) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.cookie == cookie; });
  if (it == entries_.end()) return E_INVALIDARG;
  entries_.erase(it);
  return S_OK;
}

// The copies hold references, so the caller can go through them even if a manager is unregistered
// meanwhile.
std::vector<kx::com::ComPtr<IVsLibraryMgr>> ObjectManager::Managers() const {
  std::vector<kx::com::ComPtr<IVsLibraryMgr>> out;
  for (const auto& e : entries_) out.push_back(e.manager);
  return out;
}

// Nodes are appended to *projects; what it already holds is kept.
HRESULT ObjectManager::Browse(IVsLibrary* library, std::vector<BrowseNode>* projects, Failures* failures) {
  if (!library || !projects) return E_POINTER;
  kx::com::ComPtr<IVsObjectList> list;
  HRESULT hr = library->GetList(LLT_PROJECTS, 0, nullptr, list.Put());
  if (FAILED(hr)) return hr;
  if (!list) return S_OK;
  ReadList(list.Get(), LLT_PROJECTS, {LLT_PACKAGE}, projects, failures, 0);
  return S_OK;
}

}  // namespace kx::host
