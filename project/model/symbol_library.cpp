// The Python library of the object browser, its project nodes and its manager.
#include "project/model/symbol_library.h"

#include <algorithm>
#include <ctime>

#include "common/paths.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "project/model/config_provider.h"
#include "project/model/project.h"
#include "project/model/symbol_list.h"
#include "project/model/ui_strings.h"

namespace kx::project {

namespace {

// The library's images (project, file or class, function): the UI library's
// bitmap 222 has no pixels here, so the image list is only its image count.
struct ImageListHandle {
  int images = 3;
};
// One static object serves every list. ImageList gives out its address as the image list handle,
// so it has to live as long as any list can ask for it. Node kinds 1 to 3 map to images 0 to 2,
// which is why the count is 3.
ImageListHandle g_images;

// A property that is missing or will not convert to VT_I4 reads as VSITEMID_NIL. The walk in
// Populate therefore takes a failed read as the end of that branch and needs no error path of its
// own.
LONG ItemProperty(IVsHierarchy* h, VSITEMID item, VSHPROPID prop) {
  com::Variant v;
  if (FAILED(h->GetProperty(item, prop, &v)) || FAILED(v.ChangeType(VT_I4))) return static_cast<LONG>(VSITEMID_NIL);
  return v.lVal;
}

// Unlike ItemProperty this does not convert: a value of another type than VT_BSTR gives an empty
// string, the same as a failed read.
std::u16string TextProperty(IVsHierarchy* h, VSITEMID item, VSHPROPID prop) {
  com::Variant v;
  if (FAILED(h->GetProperty(item, prop, &v)) || v.vt != VT_BSTR) return {};
  return std::u16string(v.StrView());
}

// Forwards item additions and deletions to the project node and accepts the other events without
// acting. The node is a raw pointer because the hierarchy may still hold this object after the
// node is gone. ProjectNode::Close calls Detach, after which late events do nothing and return
// S_OK.
class HierarchyEvents final : public com::Object<IVsHierarchyEvents> {
 public:
  explicit HierarchyEvents(ProjectNode* node) : node_(node) {}
  void Detach() { node_ = nullptr; }
  HRESULT OnItemAdded(VSITEMID, VSITEMID, VSITEMID added) override { return node_ ? node_->OnItemAdded(added) : S_OK; }
  HRESULT OnItemsAppended(VSITEMID) override { return S_OK; }
  HRESULT OnItemDeleted(VSITEMID item) override { return node_ ? node_->OnItemDeleted(item) : S_OK; }
  HRESULT OnPropertyChanged(VSITEMID, VSHPROPID, DWORD) override { return S_OK; }
  HRESULT OnInvalidateItems(VSITEMID) override { return S_OK; }
  HRESULT OnInvalidateIcon(void*) override { return S_OK; }

 private:
  ProjectNode* node_;
};

}  // namespace

// ---- change record ---------------------------------------------------------------

void ChangeRecord::Record(ULONG index, ULONG mask) {
  // One record can describe one change only. A second change before the first is read widens it to
  // index -1 and mask 0xFFFF, meaning no single row. Record(2, 1) followed by Record(0, 2) leaves
  // that pair, with since_read_ at 2.
  if (pending_) {
    index_ = static_cast<ULONG>(-1);
    mask_ = 0xFFFF;
  } else {
    index_ = index;
    mask_ = mask;
  }
  pending_ = true;
  // counter_ is never reset, so a reader can compare it with a value it kept. since_read_ starts
  // again from 0 when GetChanges hands out the change.
  ++counter_;
  ++since_read_;
}

HRESULT ChangeRecord::GetChanges(ULONG* count, VSTREELISTITEMCHANGE* changes) {
  // Without a buffer this is only a question of how many changes there were, and the pending
  // change stays for the call that brings a buffer.
  if (!changes) {
    if (!count) return E_POINTER;
    *count = since_read_;
    return S_OK;
  }
  // One entry is written whatever the count was, so the buffer must have room for it. With nothing
  // pending the entry is index -1 and mask 0.
  changes[0].index = index_;
  changes[0].grfChange = mask_;
  if (count) *count = 1;
  pending_ = false;
  index_ = static_cast<ULONG>(-1);
  mask_ = 0;
  since_read_ = 0;
  return S_OK;
}

// ---- sources ---------------------------------------------------------------------

void NodeSource::RemoveSink(SymbolList* list) { std::erase(sinks_, list); }

void NodeSource::NotifyAdded(DWORD list_type, const NodePtr& node) {
  // The loop runs over a copy because a list may add or remove a sink while it handles the call,
  // which would invalidate iterators into sinks_.
  auto sinks = sinks_;
  for (SymbolList* s : sinks) s->Added(list_type, node);
}

void NodeSource::NotifyRemoved(DWORD list_type, const NodePtr& node) {
  auto sinks = sinks_;
  for (SymbolList* s : sinks) s->Removed(list_type, node);
}

// ---- project nodes ---------------------------------------------------------------

ProjectNode::ProjectNode(CSymbolLibrary* library, IVsHierarchy* hierarchy)
    : library_(library), hierarchy_(hierarchy) {
  owner = this;
  kind = kNodeProject;
  item = VSITEMID_ROOT;
  line = 0;
  // The name is read once, here. HierarchyEvents ignores property changes, so this node does not
  // follow a later rename of the project.
  name = TextProperty(hierarchy, VSITEMID_ROOT, VSHPROPID_Name);
}

ProjectNode::~ProjectNode() { Close(); }

HRESULT ProjectNode::Open() {
  events_ = com::ComPtr<IVsHierarchyEvents>(com::Make<HierarchyEvents>(this).Get());
  return hierarchy_->AdviseHierarchyEvents(events_.Get(), &events_cookie_);
}

// May run more than once: the library closes a node and the destructor closes it again, and the
// second run finds nothing to release. The events must go before hierarchy_ is reset, since ending
// the registration needs the hierarchy.
void ProjectNode::Close() {
  if (events_) {
    if (hierarchy_ && events_cookie_) hierarchy_->UnadviseHierarchyEvents(events_cookie_);
    static_cast<HierarchyEvents*>(events_.Get())->Detach();
    events_.Reset();
    events_cookie_ = 0;
  }
  // Lists can still hold these nodes through their shared pointers. A null owner tells such a
  // holder that the project is gone and keeps it from following a dangling pointer.
  for (auto& f : files_) f->owner = nullptr;
  files_.clear();
  hierarchy_.Reset();
  owner = nullptr;
}

std::vector<std::u16string> ProjectNode::PythonExtensions() {
  // Our own project objects answer their first configuration's extensions.
  com::ComPtr<IVsProject3> p;
  if (hierarchy_ && SUCCEEDED(hierarchy_->QueryInterface(IVsProject3::iid, reinterpret_cast<void**>(p.Put())))) {
    // A hierarchy implemented by some other class gives null here even though it answers
    // IVsProject3, and then the default extensions below apply.
    auto* project = dynamic_cast<CPythonProject*>(p.Get());
    if (project && project->Provider() && !project->Provider()->Configs().empty())
      return project->Provider()->Configs().front()->StartupExtensions();
  }
  return {u".py", u".pyw"};
}

// The extension runs from the last dot and includes it, and is compared without regard to case.
// "pkg.util.PY" has the extension ".PY", matches ".py" and gives a node named "pkg.util". A name
// without a dot, or with an extension not in the list, gives null.
NodePtr ProjectNode::MakeFileNode(VSITEMID id, const std::u16string& path) {
  std::u16string file = FileName(path);
  auto dot = file.rfind(u'.');
  if (dot == std::u16string::npos) return nullptr;
  std::u16string_view ext(file.data() + dot, file.size() - dot);
  auto exts = PythonExtensions();
  if (std::none_of(exts.begin(), exts.end(), [&](const std::u16string& e) { return EqualsIgnoreCase(e, ext); }))
    return nullptr;
  auto node = std::make_shared<SymbolNode>();
  node->owner = this;
  node->name = file.substr(0, dot);
  // The item id is how OnItemAdded and OnItemDeleted find this node again.
  node->item = id;
  node->line = 0;
  node->kind = kNodeFileOrClass;
  return node;
}

void ProjectNode::Populate() {
  // Set before anything can fail, so the walk is made once and a project that cannot be walked
  // keeps an empty list. From here on the hierarchy's events keep files_ current.
  populated_ = true;
  if (!hierarchy_) return;
  com::ComPtr<IVsProject3> project;
  if (FAILED(hierarchy_->QueryInterface(IVsProject3::iid, reinterpret_cast<void**>(project.Put())))) return;
  // Depth first: an item's children before its next sibling.
  std::vector<VSITEMID> stack;
  VSITEMID id = static_cast<VSITEMID>(ItemProperty(hierarchy_.Get(), VSITEMID_ROOT, VSHPROPID_FirstChild));
  // The stack holds the ancestors whose next sibling is still to be visited. With A (child A1)
  // followed by B at the top level: A is pushed, A1 is visited and has no sibling, the sibling of
  // A is B and A is popped, then B ends the walk with the stack empty.
  while (id != VSITEMID_NIL || !stack.empty()) {
    if (id == VSITEMID_NIL) {
      id = static_cast<VSITEMID>(ItemProperty(hierarchy_.Get(), stack.back(), VSHPROPID_NextSibling));
      stack.pop_back();
      continue;
    }
    BSTR doc = nullptr;
    // An item without a document, such as a folder, adds no node, but its children are still
    // visited below.
    if (SUCCEEDED(project->GetMkDocument(id, &doc)) && doc) {
      if (auto node = MakeFileNode(id, std::u16string(com::BstrView(doc)))) files_.push_back(node);
    }
    SysFreeString(doc);
    VSITEMID child = static_cast<VSITEMID>(ItemProperty(hierarchy_.Get(), id, VSHPROPID_FirstChild));
    if (child != VSITEMID_NIL) {
      stack.push_back(id);
      id = child;
    } else {
      id = static_cast<VSITEMID>(ItemProperty(hierarchy_.Get(), id, VSHPROPID_NextSibling));
    }
  }
}

const std::vector<NodePtr>& ProjectNode::Files() {
  if (!populated_) Populate();
  return files_;
}

std::vector<NodePtr> ProjectNode::Give(DWORD list_type) {
  // Populates for any list type, though only LLT_PACKAGE has nodes to give.
  if (!populated_) Populate();
  if (list_type == LLT_PACKAGE) return files_;
  return {};
}

HRESULT ProjectNode::OnItemAdded(VSITEMID added) {
  // Before the first walk there is nothing to update: Populate will meet the new item itself.
  if (!populated_ || !hierarchy_) return S_OK;
  // An item announced again replaces its old node. Listeners are told of the removal first, so
  // they do not end up with two nodes for one item.
  if (std::any_of(files_.begin(), files_.end(), [&](const NodePtr& f) { return f->item == added; }))
    OnItemDeleted(added);
  com::ComPtr<IVsProject3> project;
  HRESULT hr = hierarchy_->QueryInterface(IVsProject3::iid, reinterpret_cast<void**>(project.Put()));
  if (FAILED(hr)) return hr;
  BSTR doc = nullptr;
  hr = project->GetMkDocument(added, &doc);
  if (hr == E_FAIL) return S_OK;  // not a file
  if (FAILED(hr)) return hr;
  std::u16string path(com::BstrView(doc));
  SysFreeString(doc);
  NodePtr node = MakeFileNode(added, path);
  if (!node) return S_OK;
  // The node is in files_ before anyone is notified, so a listener that asks for the files again
  // already finds it.
  files_.push_back(node);
  library_->NotifyAdded(LLT_PACKAGE, node);
  NotifyAdded(LLT_PACKAGE, node);
  return S_OK;
}

// Listeners are told while the node is still in files_ and still has its owner, so they can look
// at it as usual. The local shared pointer keeps it alive past the erase. An id with no node, such
// as a folder or a file that is not Python, is ignored.
HRESULT ProjectNode::OnItemDeleted(VSITEMID id) {
  auto it = std::find_if(files_.begin(), files_.end(), [&](const NodePtr& f) { return f->item == id; });
  if (it == files_.end()) return S_OK;
  NodePtr node = *it;
  library_->NotifyRemoved(LLT_PACKAGE, node);
  NotifyRemoved(LLT_PACKAGE, node);
  // Searched for again because the listeners ran in between, and a change to the vector would have
  // made the earlier iterator invalid.
  files_.erase(std::find(files_.begin(), files_.end(), node));
  node->owner = nullptr;
  return S_OK;
}

// ---- library ---------------------------------------------------------------------

CSymbolLibrary::CSymbolLibrary(IServiceProvider* site) : site_(site) {}
CSymbolLibrary::~CSymbolLibrary() { Close(); }

void* CSymbolLibrary::ImageList() const { return &g_images; }

// A failure can leave this half done; CSymbolLibraryManager::Create then calls Close, which copes
// with a missing solution or cookie.
HRESULT CSymbolLibrary::Initialize() {
  name_ = UiString(46);
  if (name_.empty()) return E_OUTOFMEMORY;
  overall_ = kCheckSet;
  update_counter_ = 0;
  HRESULT hr = vsip::QueryService(site_.Get(), SID_SVsSolution, solution_.Put());
  if (FAILED(hr)) return hr;
  return solution_->AdviseSolutionEvents(static_cast<IVsSolutionEvents*>(this), &solution_cookie_);
}

SymbolCache& CSymbolLibrary::Symbols() {
  // Made on first use, so a session that never asks for symbols does not set up the cache. Close
  // saves only a cache that exists.
  if (!symbols_) symbols_ = std::make_unique<SymbolCache>(SymbolCache::DefaultFile());
  return *symbols_;
}

void CSymbolLibrary::ReadAhead(ProjectNode* project) {
  // Runs once per project. The flag is set before any reading, so a failed attempt is not repeated
  // for every list. A closed project has no hierarchy and is left alone.
  if (project->symbols_read || !project->Hierarchy()) return;
  project->symbols_read = true;
  // Open documents give their buffers here; the files of the others are read after,
  // several at a time. A file that cannot be read now fails on its own when its list
  // is made.
  std::vector<SymbolSource> sources, on_disk;
  for (const auto& file : project->Files()) {
    SymbolSource s;
    bool open = false;
    if (FAILED(DocumentPath(project->Hierarchy(), file->item, &s.path)) ||
        FAILED(IsDocumentOpen(site_.Get(), project->Hierarchy(), file->item, s.path, &open, nullptr)))
      continue;
    // Open documents are kept apart because their buffer may differ from the file on disk, so
    // their text has to come from the document. A file whose path, open state or text cannot be
    // had is left out.
    if (!open) on_disk.push_back(std::move(s));
    else if (SUCCEEDED(DocumentText(site_.Get(), project->Hierarchy(), file->item, &s))) sources.push_back(std::move(s));
  }
  std::vector<char> read;
  ReadSourceFiles(&on_disk, &read);
  // read[i] belongs to on_disk[i], so on_disk must keep its order and length until this loop is
  // done.
  for (std::size_t i = 0; i < on_disk.size(); ++i)
    if (read[i]) sources.push_back(std::move(on_disk[i]));
  // The answers themselves are dropped. The call is made to fill the cache, where later lists look
  // them up.
  std::vector<FileSymbolsPtr> answers;
  Symbols().GetMany(sources, &answers);
  Symbols().Save();
}

void CSymbolLibrary::Close() {
  if (symbols_) symbols_->Save();
  if (solution_ && solution_cookie_) solution_->UnadviseSolutionEvents(solution_cookie_);
  solution_cookie_ = 0;
  solution_.Reset();
  // The list is moved out first, so that a call back into the library while the nodes close sees
  // no projects. Closing each node also matters when someone else still holds it, since its
  // destructor would then not run yet.
  auto projects = std::move(projects_);
  for (auto& p : projects) p->Close();
}

std::vector<NodePtr> CSymbolLibrary::Give(DWORD list_type) {
  std::vector<NodePtr> out;
  // A cleared library gives nothing, even while single projects are still checked: ToggleLibrary
  // leaves those checks in place when they are mixed.
  if (overall_ == kCheckCleared) return out;
  for (auto& p : projects_) {
    if (p->check != kCheckSet) continue;
    if (list_type == LLT_PROJECTS) {
      out.push_back(p);
    } else {
      auto more = p->Give(list_type);
      out.insert(out.end(), more.begin(), more.end());
    }
  }
  return out;
}

HRESULT CSymbolLibrary::GetSupportedCategoryFields(DWORD category, DWORD* fields) {
  if (!fields) return E_POINTER;
  switch (category) {
    case 1: *fields = 35; return S_OK;
    case 3: *fields = 130; return S_OK;
    case 6: *fields = 30; return S_OK;
    case 8: *fields = 16; return S_OK;
    case 2: case 4: case 5: case 7: *fields = 1; return S_OK;
    default: *fields = 0; return E_FAIL;
  }
}

HRESULT CSymbolLibrary::GetList(DWORD listType, DWORD flags, const void*, IVsObjectList** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  // The search argument is not read at all, so requests that depend on a filter are refused and
  // not answered with an unfiltered list.
  if (flags & (LLF_USESEARCHFILTER | LLF_DONTUPDATELIST)) return E_NOTIMPL;
  return SymbolList::MakeSource(this, this, nullptr, listType, flags, list);
}

HRESULT CSymbolLibrary::GetLibList(DWORD persistType, IVsLiteTreeList** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  if (persistType != 1) return E_INVALIDARG;
  *list = static_cast<IVsLiteTreeList*>(this);
  AddRef();
  return S_OK;
}

HRESULT CSymbolLibrary::GetLibFlags(DWORD* flags) {
  if (!flags) return E_POINTER;
  *flags = 5;
  return S_OK;
}

HRESULT CSymbolLibrary::UpdateCounter(ULONG* counter) {
  if (!counter) return E_POINTER;
  *counter = update_counter_;
  return S_OK;
}

HRESULT CSymbolLibrary::GetGuid(GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID_PythonLibrary;
  return S_OK;
}

HRESULT CSymbolLibrary::GetSeparatorString(BSTR* s) {
  if (s) *s = nullptr;
  return E_NOTIMPL;
}

// The project list.

HRESULT CSymbolLibrary::GetFlags(DWORD* flags) {
  if (!flags) return E_POINTER;
  *flags = 215;
  return S_OK;
}

HRESULT CSymbolLibrary::GetItemCount(ULONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<ULONG>(projects_.size());
  return S_OK;
}

HRESULT CSymbolLibrary::GetExpandedList(ULONG, BOOL*, IVsLiteTreeList** list) {
  if (list) *list = nullptr;
  return E_FAIL;
}

HRESULT CSymbolLibrary::LocateExpandedList(IVsLiteTreeList*, ULONG*) { return E_FAIL; }

HRESULT CSymbolLibrary::OnClose(DWORD* action) {
  if (!action) return E_POINTER;
  *action = 0;
  return S_OK;
}

HRESULT CSymbolLibrary::GetText(ULONG index, DWORD, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (index >= projects_.size()) return E_UNEXPECTED;
  *text = com::AllocBstr(projects_[index]->name);
  return S_OK;
}

HRESULT CSymbolLibrary::GetTipText(ULONG, DWORD, BSTR* text) {
  if (text) *text = nullptr;
  return E_NOTIMPL;
}

HRESULT CSymbolLibrary::GetExpandable(ULONG index, BOOL* expandable) {
  if (!expandable) return E_POINTER;
  if (index >= projects_.size()) return E_UNEXPECTED;
  *expandable = FALSE;
  return S_OK;
}

HRESULT CSymbolLibrary::GetDisplayData(ULONG index, VSTREEDISPLAYDATA* data) {
  if (!data) return E_POINTER;
  if (index >= projects_.size()) return E_UNEXPECTED;
  const auto& p = projects_[index];
  data->hImageList = ImageList();
  data->image = data->selectedImage = 0;
  // The check state is shifted up by 12 bits, and 16 is added when the project's content is really
  // given. Checked in an active library: 3 * 4096 + 16 = 12304. Checked in a cleared library:
  // 12288. Unchecked: 4096.
  data->state = (p->check << 12) + (overall_ != kCheckCleared && p->check == kCheckSet ? 16 : 0);
  return S_OK;
}

HRESULT CSymbolLibrary::UpdateCounter(ULONG* counter, ULONG* mask) {
  if (!counter) return E_POINTER;
  *counter = project_changes_.Counter();
  // Reading the mask does not clear the pending change; only GetListChanges with a buffer does.
  if (mask) *mask = project_changes_.PendingMask();
  return S_OK;
}

HRESULT CSymbolLibrary::GetListChanges(ULONG* count, VSTREELISTITEMCHANGE* changes) {
  return project_changes_.GetChanges(count, changes);
}

HRESULT CSymbolLibrary::ToggleState(ULONG index, DWORD* refresh) {
  if (index >= projects_.size()) return E_UNEXPECTED;
  HRESULT hr = ToggleProject(projects_[index].get());
  if (refresh) *refresh = 15;
  return hr;
}

// Check states.

void CSymbolLibrary::Counts(ULONG* set, ULONG* cleared) const {
  *set = *cleared = 0;
  // Whatever is not set counts as cleared, so the two always add up to the number of projects.
  for (const auto& p : projects_) (p->check == kCheckSet ? *set : *cleared) += 1;
}

// A change of one project is announced as one added or removed node. When it switches the whole
// library on or off, update_counter_ moves instead. With two projects checked, turning one off
// gives kCheckSome and a removal; turning off the other gives kCheckCleared and a new counter
// value.
HRESULT CSymbolLibrary::ToggleProject(ProjectNode* node) {
  if (node->check != kCheckSet && node->check != kCheckCleared) return E_FAIL;
  node->check = node->check == kCheckSet ? kCheckCleared : kCheckSet;
  ULONG set, cleared;
  // Counted after the flip above, so both numbers include this node's new state.
  Counts(&set, &cleared);
  NodePtr shared = node->shared_from_this();
  if (node->check == kCheckSet) {
    DWORD before = overall_;
    overall_ = cleared == 0 ? kCheckSet : kCheckSome;
    // Give returned nothing before, and other projects may have kept their checks. More than this
    // one node can appear now, so a single addition would not describe the change.
    if (before == kCheckCleared) ++update_counter_;
    else NotifyAdded(LLT_PROJECTS, shared);
  } else if (overall_ == kCheckCleared) {
    NotifyRemoved(LLT_PROJECTS, shared);
  } else if (set == 0) {
    overall_ = kCheckCleared;
    ++update_counter_;
  } else {
    overall_ = kCheckSome;
    NotifyRemoved(LLT_PROJECTS, shared);
  }
  return S_OK;
}

// Uniform checks follow the library, while mixed ones are kept so that switching off and on
// restores them. With two of three projects checked, off leaves those two checked but hidden, and
// on brings back kCheckSome with the same two. With all three checked, off clears all and on sets
// all.
HRESULT CSymbolLibrary::ToggleLibrary() {
  ULONG set, cleared;
  Counts(&set, &cleared);
  const ULONG n = static_cast<ULONG>(projects_.size());
  if (overall_ == kCheckCleared) {
    // Also true when no project is open (0 == 0), so an empty library goes straight to kCheckSet.
    if (cleared == n) {
      for (auto& p : projects_) p->check = kCheckSet;
      overall_ = kCheckSet;
    } else {
      overall_ = kCheckSome;
    }
  } else {
    overall_ = kCheckCleared;
    if (set == n)
      for (auto& p : projects_) p->check = kCheckCleared;
  }
  ++update_counter_;
  return S_OK;
}

// Solution events.

HRESULT CSymbolLibrary::OnAfterOpenProject(IVsHierarchy* hierarchy, BOOL) {
  if (!hierarchy) return E_INVALIDARG;
  // A hierarchy announced twice must not get a second node. SameObject is used because two
  // interface pointers to one object need not be equal.
  for (auto& p : projects_)
    if (com::SameObject(p->Hierarchy(), hierarchy)) return S_OK;
  GUID type;
  HRESULT hr = hierarchy->GetGuidProperty(VSITEMID_ROOT, VSHPROPID_TypeGuid, &type);
  if (FAILED(hr)) return hr;
  if (type != GUID_PythonProjectTypeGuid) return S_OK;
  auto node = std::make_shared<ProjectNode>(this, hierarchy);
  // Registered before the node joins projects_, so a failure leaves the list and its listeners
  // untouched and the node is simply dropped.
  hr = node->Open();
  if (FAILED(hr)) return hr;
  // The size before the push is the new row's index: with two projects open, the third is recorded
  // at 2. Additions are recorded with mask 1, removals with mask 2.
  ULONG before = static_cast<ULONG>(projects_.size());
  projects_.push_back(node);
  NotifyAdded(LLT_PROJECTS, node);
  project_changes_.Record(before, 1);
  return S_OK;
}

HRESULT CSymbolLibrary::OnBeforeCloseProject(IVsHierarchy* hierarchy, BOOL) {
  for (std::size_t i = 0; i < projects_.size(); ++i) {
    if (!com::SameObject(projects_[i]->Hierarchy(), hierarchy)) continue;
    // This copy keeps the node alive after the erase. Close comes last so that listeners handling
    // the removal still find the node's hierarchy and files. The recorded index is the row's place
    // before it was removed.
    std::shared_ptr<ProjectNode> node = projects_[i];
    projects_.erase(projects_.begin() + static_cast<std::ptrdiff_t>(i));
    NotifyRemoved(LLT_PROJECTS, node);
    project_changes_.Record(static_cast<ULONG>(i), 2);
    node->Close();
    return S_OK;
  }
  return S_OK;
}

// ---- manager ---------------------------------------------------------------------

HRESULT CSymbolLibraryManager::Create(IServiceProvider* site, CSymbolLibraryManager** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto library = com::Make<CSymbolLibrary>(site);
  HRESULT hr = library->Initialize();
  if (FAILED(hr)) {
    // Closed explicitly and not left to the destructor, because a solution that holds a reference
    // to its event sink would keep the library alive.
    library->Close();
    return hr;
  }
  auto manager = com::Make<CSymbolLibraryManager>();
  manager->library_ = library;
  *out = manager.Detach();
  return S_OK;
}

CSymbolLibraryManager::~CSymbolLibraryManager() {
  // Ends the library's registrations even when a caller of GetLibraryAt still holds a reference to
  // it.
  if (library_) library_->Close();
}

HRESULT CSymbolLibraryManager::GetCount(ULONG* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CSymbolLibraryManager::GetLibraryAt(ULONG index, IVsLibrary** library) {
  if (!library) return E_POINTER;
  *library = nullptr;
  if (index >= 1) return E_UNEXPECTED;
  *library = static_cast<IVsLibrary*>(library_.Get());
  (*library)->AddRef();
  return S_OK;
}

HRESULT CSymbolLibraryManager::GetNameAt(ULONG index, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (index >= 1) return E_UNEXPECTED;
  *name = com::AllocBstr(library_->Name());
  return S_OK;
}

HRESULT CSymbolLibraryManager::ToggleCheckAt(ULONG index) {
  if (index >= 1) return E_UNEXPECTED;
  return library_->ToggleLibrary();
}

HRESULT CSymbolLibraryManager::GetCheckAt(ULONG index, DWORD* state) {
  if (!state) return E_POINTER;
  if (index >= 1) return E_UNEXPECTED;
  *state = library_->OverallCheck();
  return S_OK;
}

HRESULT RegisterSymbolLibrary(IServiceProvider* site, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  CSymbolLibraryManager* raw = nullptr;
  HRESULT hr = CSymbolLibraryManager::Create(site, &raw);
  if (FAILED(hr)) return hr;
  // Takes over the reference Create handed out without adding one. If a step below fails, the
  // manager is released here and its destructor closes the library.
  com::ComPtr<CSymbolLibraryManager> manager = com::AttachPtr(raw);
  com::ComPtr<IVsObjectManager> objects;
  hr = vsip::QueryService(site, SID_SVsObjectManager, objects.Put());
  if (FAILED(hr)) return hr;
  return objects->RegisterLibMgr(GUID_PythonLibraryManager, static_cast<IVsLibraryMgr*>(manager.Get()), cookie);
}

void RevokeSymbolLibrary(IServiceProvider* site, DWORD cookie) {
  // RegisterSymbolLibrary sets the cookie to 0 before it does anything that can fail, so a cookie
  // of 0 means there is no registration to revoke.
  if (!cookie) return;
  com::ComPtr<IVsObjectManager> objects;
  if (SUCCEEDED(vsip::QueryService(site, SID_SVsObjectManager, objects.Put()))) objects->UnregisterLibMgr(cookie);
}

}  // namespace kx::project
