// The project object: lifecycle, the hierarchy contract and its properties,
// source control and startup services.
#include "project/model/project.h"

#include <algorithm>
#include <mutex>

#include "common/paths.h"
#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "project/model/automation.h"
#include "project/model/config_provider.h"
#include "project/model/project_clipboard.h"
#include "project/model/ui_strings.h"

namespace kx::project {

namespace {

// Function-local statics are built on first use, so the lock and the list are ready however early
// a project needs them. OpenList() hands out a bare reference, so a caller has to hold this mutex
// for as long as it touches the list.
std::mutex& OpenMutex() {
  static std::mutex m;
  return m;
}
std::vector<CPythonProject*>& OpenList() {
  static std::vector<CPythonProject*> list;
  return list;
}

// Does nothing when the project is not in the list. Close() and the destructor both rely on that,
// since a project may be closed first and destroyed later, or destroyed without ever having been
// sited.
void TakeOutOfOpenList(CPythonProject* p) {
  std::lock_guard lock(OpenMutex());
  auto& list = OpenList();
  list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

HRESULT SetI4(VARIANT* v, LONG value) {
  v->vt = VT_I4;
  v->lVal = value;
  return S_OK;
}
HRESULT SetBool(VARIANT* v, bool value) {
  v->vt = VT_BOOL;
  v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT SetText(VARIANT* v, std::u16string_view s) {
  v->vt = VT_BSTR;
  v->bstrVal = com::AllocBstr(s);
  return v->bstrVal ? S_OK : E_OUTOFMEMORY;
}
// The variant takes its own reference, because clearing a VT_UNKNOWN variant releases the pointer.
// A null pointer is stored as it is.
HRESULT SetUnknown(VARIANT* v, IUnknown* p) {
  v->vt = VT_UNKNOWN;
  v->punkVal = p;
  if (p) p->AddRef();
  return S_OK;
}
// Hierarchy properties carry item ids as signed VT_I4 values, so VSITEMID_NIL (0xFFFFFFFF) reaches
// the caller as -1. A null item is how the callers say "no such neighbour".
LONG IdOf(const CHierItem* item) { return item ? static_cast<LONG>(item->Id()) : static_cast<LONG>(VSITEMID_NIL); }

}  // namespace

// Returns a copy made under the lock, so the caller can walk it without holding the mutex. The
// pointers carry no reference: a project destroyed meanwhile leaves a stale entry in the copy.
std::vector<CPythonProject*> OpenProjects() {
  std::lock_guard lock(OpenMutex());
  return OpenList();
}

CPythonProject::CPythonProject() = default;

// The project leaves the global list before anything is torn down, so OpenProjects() cannot hand
// out a half-destroyed object. The provider is detached because other holders of a reference may
// keep it alive longer than the project.
CPythonProject::~CPythonProject() {
  TakeOutOfOpenList(this);
  if (provider_) provider_->Detach();
  if (root_) {
    // The children are freed here by hand, and the sibling link has to be read before its item is
    // deleted. The root itself goes with its unique_ptr.
    for (CHierItem* c = root_->FirstChild(); c;) {
      CHierItem* next = c->NextSibling();
      delete c;
      c = next;
    }
  }
}

HRESULT CPythonProject::InitProject(IServiceProvider* site, std::u16string file, std::u16string folder,
                                    std::u16string name) {
  site_ = site;
  root_ = std::make_unique<CHierItem>(kKindProject);
  // The root takes its path and caption before the strings are moved into the members; after the
  // moves the parameters no longer hold usable text.
  root_->SetPath(file);
  root_->SetCaption(name);
  file_ = std::move(file);
  folder_ = std::move(folder);
  name_ = std::move(name);
  version_.clear();
  // The provider has to exist before the load, because the check after it asks the provider
  // whether any configurations arrived.
  provider_ = com::Make<CConfigProvider>(this);
  HRESULT hr = Load(file_.c_str(), 0, FALSE);
  if (FAILED(hr)) {
    // What the loader said stays beside the message, so the user learns why.
    auto detail = com::TakeErrorText();
    std::u16string text = FormatUiString(44, file_);
    if (detail && !detail->description.empty()) text += u" " + detail->description;
    else if (hr == REGDB_E_CLASSNOTREG) text += u" (the XML components are not registered)";
    com::SetErrorText(u"Kestrix", text);
    // The caller gets E_FAIL whatever the loader returned; the specific cause survives only in the
    // error text set just above.
    return E_FAIL;
  }
  if (provider_->Configs().empty()) {
    hr = provider_->CreateDefaultSet();
    if (FAILED(hr)) return hr;
  }
  // Registration needs the source control name, so it waits until the load has succeeded. The
  // added event comes last, when listeners can already find a project with configurations.
  RegisterWithScc();
  CAutomationEvents::FireProject(kEventAdded, this);
  return S_OK;
}

// Turns an id from the environment into an item, and is the common gate for the methods that take
// an itemid. The result is null on every failure. It checks for a root but not for closed_, so
// callers that must refuse a closed project test IsOpen() first.
HRESULT CPythonProject::Lookup(VSITEMID id, CHierItem** item) const {
  *item = nullptr;
  if (!root_) return E_UNEXPECTED;
  CHierItem* found = nullptr;
  HRESULT hr = LookupItem(id, root_.get(), &found);
  if (FAILED(hr)) return hr;
  // Ids are unique across projects; one of another project's items is not ours.
  CHierItem* top = found;
  while (top->Parent()) top = top->Parent();
  if (top != root_.get()) return E_FAIL;
  *item = found;
  return S_OK;
}

// The map compares the text code unit by code unit, so the caller has to pass the path in the same
// spelling as the item holds it.
CHierItem* CPythonProject::FindByPath(std::u16string_view full_path) const {
  auto it = by_path_.find(full_path);
  return it == by_path_.end() ? nullptr : it->second;
}

// The key is a view of the item's path, not a copy. The path text must therefore stay alive and
// unchanged while the item is indexed: call IndexRemove() before changing the path or deleting the
// item, and IndexAdd() again afterwards.
void CPythonProject::IndexAdd(CHierItem* item) { by_path_[std::u16string_view(item->FullPath())] = item; }

void CPythonProject::IndexRemove(CHierItem* item) {
  auto it = by_path_.find(std::u16string_view(item->FullPath()));
  // The entry is erased only when it still points at this item, so removing one item does not drop
  // another that has since taken over the same path.
  if (it != by_path_.end() && it->second == item) by_path_.erase(it);
}

// The item must already be linked under its parent, since the previous sibling is found by walking
// the parent's children. With children A, B and a new C, the sinks hear B as the predecessor; for
// a first child they hear VSITEMID_NIL.
void CPythonProject::NotifyItemAdded(CHierItem* item) {
  if (sinks_.empty()) return;
  CHierItem* prev = nullptr;
  for (CHierItem* c = item->Parent()->FirstChild(); c && c != item; c = c->NextSibling()) prev = c;
  // The loop runs over a copy, which also holds references to the sinks, so a sink may advise or
  // unadvise from inside its callback without upsetting the iteration.
  auto snapshot = sinks_;
  for (auto& [cookie, sink] : snapshot)
    sink->OnItemAdded(item->Parent() == root_.get() ? VSITEMID_ROOT : item->Parent()->Id(),
                      prev ? prev->Id() : VSITEMID_NIL, item->Id());
}

void CPythonProject::NotifyItemDeleted(CHierItem* item) {
  auto snapshot = sinks_;  // a sink may unadvise while it is told
  for (auto& [cookie, sink] : snapshot) sink->OnItemDeleted(item->Id());
}

// Hidden items are not announced. The root is reported as VSITEMID_ROOT, the id the environment
// knows it by, rather than by its own id.
void CPythonProject::NotifyPropertyChanged(CHierItem* item, VSHPROPID prop) {
  if (!item->IsShown() || sinks_.empty()) return;
  auto snapshot = sinks_;
  VSITEMID id = item == root_.get() ? VSITEMID_ROOT : item->Id();
  for (auto& [cookie, sink] : snapshot) sink->OnPropertyChanged(id, prop, 0);
}

bool CPythonProject::IsProjectFileEditable() {
  auto qe = Service<IVsQueryEditQuerySave2>(SID_SVsQueryEditQuerySave);
  if (!qe) return true;  // no edit check in this environment
  LPCOLESTR files[] = {file_.c_str()};
  DWORD flags[] = {6};
  DWORD verdict = QER_EditOK, more = 0;
  HRESULT hr = qe->QueryEditFiles(2, 1, files, flags, nullptr, &verdict, &more);
  // A failed call counts as a refusal, unlike a missing service, which counts as permission.
  return SUCCEEDED(hr) && verdict != QER_NoEdit_UserCanceled;
}

// Safe to call repeatedly: it does nothing once registered or while no source control name is set.
// After a failure the flag stays false, so a later call tries again.
void CPythonProject::RegisterWithScc() {
  if (scc_registered_ || scc_[0].empty()) return;
  auto scc = Service<IVsSccManager2>(SID_SVsSccManager);
  if (!scc) return;
  // The array is stored as name, local path, auxiliary path, provider, while the call wants the
  // auxiliary path before the local one; hence the index order 0, 2, 1, 3.
  if (SUCCEEDED(scc->RegisterSccProject(static_cast<IVsSccProject2*>(this), scc_[0].c_str(), scc_[2].c_str(),
                                        scc_[1].c_str(), scc_[3].c_str())))
    scc_registered_ = true;
}

// ---- IVsHierarchy ----------------------------------------------------------------

HRESULT CPythonProject::SetSite(IServiceProvider*) {
  std::lock_guard lock(OpenMutex());
  auto& list = OpenList();
  // Removing the project first turns a second siting into a move to the front instead of a
  // duplicate. With A, B in the list, siting B gives B, A.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.insert(list.begin(), this);
  return S_OK;
}

HRESULT CPythonProject::GetSite(IServiceProvider** ppsp) {
  if (ppsp) *ppsp = nullptr;
  return E_NOTIMPL;
}

HRESULT CPythonProject::QueryClose(BOOL* can) {
  if (can) *can = TRUE;
  return E_NOTIMPL;
}

HRESULT CPythonProject::Close() {
  if (scc_registered_) {
    if (auto scc = Service<IVsSccManager2>(SID_SVsSccManager))
      scc->UnregisterSccProject(static_cast<IVsSccProject2*>(this));
    scc_registered_ = false;
  }
  // The removed event fires on the first close only, and before closed_ is set, so IsOpen() still
  // holds and listeners can read properties from the project they are told about.
  if (!closed_ && root_) CAutomationEvents::FireProject(kEventRemoved, this);
  TakeOutOfOpenList(this);
  // The automation objects are released while the item tree still exists. The items themselves
  // stay until the destructor, so root_ is non-null in a closed project and IsOpen() has to look
  // at closed_ as well.
  if (root_) ReleaseAutomationObjects(this);
  automation_.clear();
  closed_ = true;
  return S_OK;
}

HRESULT CPythonProject::GetGuidProperty(VSITEMID itemid, VSHPROPID propid, GUID* pguid) {
  if (!pguid) return E_POINTER;
  *pguid = GUID_NULL;
  // Answered before the open check and without looking up the item, so it works for any id and
  // even after Close().
  if (propid == VSHPROPID_CmdUIGuid) {
    *pguid = GUID_PythonPackage;
    return S_OK;
  }
  if (!IsOpen()) return E_UNEXPECTED;
  CHierItem* item = nullptr;
  HRESULT hr = Lookup(itemid, &item);
  if (FAILED(hr)) return hr;
  if (propid == VSHPROPID_TypeGuid && item == root_.get()) {
    *pguid = GUID_PythonProjectTypeGuid;
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CPythonProject::SetGuidProperty(VSITEMID, VSHPROPID, REFGUID) { return E_NOTIMPL; }

HRESULT CPythonProject::GetProperty(VSITEMID itemid, VSHPROPID propid, VARIANT* v) {
  if (!v) return E_POINTER;
  // The caller's variant is initialised before the first check that can fail, so it is a valid
  // empty variant on each error return after this.
  VariantInit(v);
  if (!IsOpen()) return E_UNEXPECTED;
  CHierItem* item = nullptr;
  HRESULT hr = Lookup(itemid, &item);
  if (FAILED(hr)) return hr;
  bool is_root = item == root_.get();
  auto id_or_nil = [](CHierItem* i) { return IdOf(i); };
  switch (propid) {
    case VSHPROPID_Parent:
      if (is_root) return SetI4(v, IdOf(nullptr));
      // Items directly below the root report VSITEMID_ROOT as their parent, not the root's own id,
      // so that the environment meets the root under a single id.
      return SetI4(v, item->Parent() == root_.get() ? static_cast<LONG>(VSITEMID_ROOT) : id_or_nil(item->Parent()));
    case VSHPROPID_FirstChild:
      // Children count as populated once asked for; additions are announced from then on.
      item->SetFlags(item->Flags() | kItemPopulated);
      return SetI4(v, id_or_nil(item->FirstChild()));
    case VSHPROPID_NextSibling: return SetI4(v, id_or_nil(item->NextSibling()));
    case VSHPROPID_Root: return SetI4(v, static_cast<LONG>(VSITEMID_ROOT));
    case VSHPROPID_Caption:
    case VSHPROPID_Name: return SetText(v, item->Caption());
    case VSHPROPID_SaveName: return SetText(v, item->FileName());
    case VSHPROPID_Expandable: return SetI4(v, is_root ? 1 : 0);
    case VSHPROPID_ExpandByDefault: return SetBool(v, is_root);
    // Hidden items stay in the child and sibling chain that the cases above report; this property
    // is how a walker tells them apart.
    case VSHPROPID_IsHiddenItem: return SetBool(v, !item->IsShown());
    case VSHPROPID_StateIconIndex: return SetI4(v, 5);  // no glyph source runs here
    case VSHPROPID_CanBuildFromMemory: return SetBool(v, true);
    case VSHPROPID_StartupServices: return SetUnknown(v, static_cast<IVsProjectStartupServices*>(this));
    case VSHPROPID_ProjectDir:
      if (is_root) return SetText(v, folder_);
      break;
    case VSHPROPID_TypeName:
      if (is_root) return SetText(v, UiString(2));
      break;
    case VSHPROPID_BrowseObject:
    case VSHPROPID_ExtObject:
      return AutomationProperty(this, item, propid, v);
    case VSHPROPID_ProjectIDGuid:
      if (is_root) return SetUnknown(v, GetUnknown());
      break;
    default: break;
  }
  // Reached both by unknown properties and by root-only ones asked of another item.
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CPythonProject::SetProperty(VSITEMID itemid, VSHPROPID propid, VARIANT var) {
  if (!IsOpen()) return E_UNEXPECTED;
  CHierItem* item = nullptr;
  HRESULT hr = Lookup(itemid, &item);
  if (FAILED(hr)) return hr;
  switch (propid) {
    // Editing the label performs a real rename of the project or the file, whereas
    // VSHPROPID_Caption below changes only the displayed text and notifies the sinks.
    case VSHPROPID_EditLabel:
      if (var.vt != VT_BSTR) return E_INVALIDARG;
      if (item == root_.get()) return RenameProject(com::OleStrView(var.bstrVal));
      if (item->IsFile()) return RenameFileItem(item, com::OleStrView(var.bstrVal));
      return E_FAIL;
    case VSHPROPID_Caption:
      if (var.vt != VT_BSTR) return E_INVALIDARG;
      item->SetCaption(std::u16string(com::OleStrView(var.bstrVal)));
      NotifyPropertyChanged(item, VSHPROPID_Caption);
      return S_OK;
    case VSHPROPID_ParentHierarchy:
    case VSHPROPID_HandlesOwnReload:
    case VSHPROPID_ReloadableProjectFile:
      return S_OK;  // hierarchy-wide values the environment sets; nothing here reads them
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT CPythonProject::GetNestedHierarchy(VSITEMID itemid, REFIID, void** pp, VSITEMID* pitemid) {
  if (pp) *pp = nullptr;
  if (pitemid) *pitemid = VSITEMID_NIL;
  if (!IsOpen()) return E_UNEXPECTED;
  CHierItem* item = nullptr;
  HRESULT hr = Lookup(itemid, &item);
  // No item here nests another hierarchy, so a valid id gives E_FAIL and a bad one gives the
  // lookup's own error.
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CPythonProject::GetCanonicalName(VSITEMID itemid, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (!IsOpen()) return E_UNEXPECTED;
  CHierItem* item = nullptr;
  HRESULT hr = Lookup(itemid, &item);
  if (FAILED(hr)) return hr;
  *name = com::AllocBstr(item->FullPath());
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPythonProject::ParseCanonicalName(LPCOLESTR name, VSITEMID* itemid) {
  if (!itemid) return E_POINTER;
  *itemid = VSITEMID_NIL;
  if (!root_ || !name) return E_UNEXPECTED;
  // Searches the shown direct children of the root with PathsEqual(), so a hidden item's path is
  // reported as not found.
  for (CHierItem* c = root_->FirstChild(); c; c = c->NextSibling())
    if (c->IsShown() && PathsEqual(c->FullPath(), com::OleStrView(name))) {
      *itemid = c->Id();
      return S_OK;
    }
  return E_FAIL;
}

HRESULT CPythonProject::AdviseHierarchyEvents(IVsHierarchyEvents* sink, DWORD* cookie) {
  // Cookies start at 1 and count upwards, which leaves 0 free for a caller to mean "not advised".
  if (!sink || !cookie) return E_POINTER;
  *cookie = next_sink_cookie_++;
  sinks_.emplace_back(*cookie, com::ComPtr<IVsHierarchyEvents>(sink));
  return S_OK;
}

HRESULT CPythonProject::UnadviseHierarchyEvents(DWORD cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.first == cookie; });
  if (it == sinks_.end()) return E_INVALIDARG;
  sinks_.erase(it);
  return S_OK;
}

// ---- IVsSccProject2 --------------------------------------------------------------

HRESULT CPythonProject::SccGlyphChanged(int, const VSITEMID[], const DWORD[], const DWORD[]) {
  if (!root_) return E_UNEXPECTED;
  // The arguments are ignored; each shown child is told to refresh its icon, whichever items
  // changed.
  for (CHierItem* c = root_->FirstChild(); c; c = c->NextSibling()) NotifyPropertyChanged(c, VSHPROPID_StateIconIndex);
  return S_OK;
}

HRESULT CPythonProject::SetSccLocation(LPCOLESTR name, LPCOLESTR aux, LPCOLESTR local, LPCOLESTR provider) {
  // The strings are only stored, in the slots RegisterWithScc() reads; nothing is registered here.
  scc_[0] = com::OleStrView(name);
  scc_[2] = com::OleStrView(aux);
  scc_[1] = com::OleStrView(local);
  scc_[3] = com::OleStrView(provider);
  return S_OK;
}

HRESULT CPythonProject::GetSccFiles(VSITEMID itemid, ULONG* count, LPOLESTR** files) {
  if (!count || !files) return E_POINTER;
  *count = 0;
  *files = nullptr;
  CHierItem* item = nullptr;
  HRESULT hr = Lookup(itemid, &item);
  if (FAILED(hr)) return hr;
  const std::u16string& path = item->FullPath();
  auto* list = static_cast<LPOLESTR*>(CoTaskMemAlloc(sizeof(LPOLESTR)));
  // Each item has exactly one file, so the array holds one entry. The extra element is for the
  // terminator: a path of 10 characters takes 11 elements. Both blocks come from the COM task
  // allocator because the caller frees them.
  auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((path.size() + 1) * sizeof(OLECHAR)));
  // Both allocations are made before the test, so one may have succeeded; CoTaskMemFree() accepts
  // null, which lets both be freed without checking which.
  if (!list || !text) {
    CoTaskMemFree(list);
    CoTaskMemFree(text);
    return E_OUTOFMEMORY;
  }
  std::copy(path.begin(), path.end(), text);
  text[path.size()] = 0;
  list[0] = text;
  *files = list;
  *count = 1;
  return S_OK;
}

// ---- startup services -----------------------------------------------------------

HRESULT CPythonProject::AddStartupService(REFGUID guid) {
  if (guid == GUID_NULL) return E_INVALIDARG;
  // The list behaves as a set in insertion order. A duplicate gives S_FALSE, which still passes
  // SUCCEEDED(), and does not mark the project dirty.
  if (std::find(startup_.begin(), startup_.end(), guid) != startup_.end()) return S_FALSE;
  startup_.push_back(guid);
  SetDirty(true);
  return S_OK;
}

HRESULT CPythonProject::RemoveStartupService(REFGUID guid) {
  auto it = std::find(startup_.begin(), startup_.end(), guid);
  if (it == startup_.end()) return S_FALSE;
  startup_.erase(it);
  SetDirty(true);
  return S_OK;
}

HRESULT CPythonProject::GetStartupServices(ULONG count, GUID* services, ULONG* fetched) {
  // A count of zero asks for the size alone, and then `fetched` is required; otherwise it is
  // optional.
  if (count == 0) {
    if (!fetched) return E_POINTER;
    *fetched = static_cast<ULONG>(startup_.size());
    return S_OK;
  }
  if (!services) return E_POINTER;
  ULONG n = 0;
  for (; n < count && n < startup_.size(); ++n) services[n] = startup_[n];
  if (fetched) *fetched = n;
  // With three services stored, room for five copies three and returns S_FALSE, while room for two
  // copies two and returns S_OK. S_OK therefore means the array was filled, not that nothing is
  // left.
  return n < count ? S_FALSE : S_OK;
}

// ---- configurations --------------------------------------------------------------

HRESULT CPythonProject::GetCfgProvider(IVsCfgProvider** provider) {
  if (!provider) return E_POINTER;
  *provider = nullptr;
  // There is no provider until InitProject() has created one. On success the caller receives its
  // own reference and must release it.
  if (!provider_) return E_UNEXPECTED;
  *provider = static_cast<IVsCfgProvider2*>(provider_.Get());
  (*provider)->AddRef();
  return S_OK;
}

HRESULT CPythonProject::ConfigProvider(IVsProjectCfgProvider** provider) {
  if (!provider) return E_POINTER;
  *provider = nullptr;
  if (!provider_) return E_UNEXPECTED;
  *provider = static_cast<IVsProjectCfgProvider*>(provider_.Get());
  (*provider)->AddRef();
  return S_OK;
}

std::u16string CPythonProject::ConfigUiString(unsigned id) { return UiString(id); }

HRESULT CPythonProject::ConfigRoot(IVsHierarchy** root) {
  if (!root) return E_POINTER;
  *root = static_cast<IVsHierarchy*>(static_cast<IVsUIHierarchy*>(this));
  (*root)->AddRef();
  return S_OK;
}

// Appends to both vectors without clearing them, one entry each per file, so names and paths added
// here match by position.
void CPythonProject::ShownFiles(std::vector<std::u16string>* names, std::vector<std::u16string>* paths) {
  if (!root_) return;
  for (CHierItem* c = root_->FirstChild(); c; c = c->NextSibling()) {
    if (!c->IsShown() || !c->IsFile()) continue;
    names->emplace_back(c->FileName());
    paths->push_back(c->FullPath());
  }
}

}  // namespace kx::project
