// The library's lists, reading a file's symbols through the script symbol
// component, and going to a node's source.
#include "project/model/symbol_list.h"

#include <algorithm>
#include <ctime>

#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/vsip/project.h"
#include "platform/win/fileinfo.h"
#include "project/model/file_dirty_monitor.h"

namespace kx::project {

namespace {

long long SystemSeconds() { return static_cast<long long>(std::time(nullptr)); }
// Time is read through this pointer so that SetSymbolPollClockForTesting can swap the clock that
// RefreshPoll measures its pause with.
long long (*g_now)() = &SystemSeconds;
long long g_last_poll = 0;  // one time stamp for the whole process

// On success the caller owns the reference QueryInterface adds. A null source gives E_POINTER, so
// callers such as DocumentPath can pass a hierarchy without checking it first.
template <class I>
HRESULT As(IUnknown* from, I** out) {
  if (!from) return E_POINTER;
  return from->QueryInterface(I::iid, reinterpret_cast<void**>(out));
}

// The empty path is ruled out before the conversion. DocumentText and GoToSource use this to stop
// early on items whose document path is no file on disk.
bool NamesExistingFile(const std::u16string& path) {
  return !path.empty() && win::FileExists(std::filesystem::path(WideToAnsi(path)));
}

// The view arrives in a variant that gives up its own reference on return, so the window handed
// out rests on the separate reference taken by As. IDispatch derives from IUnknown, which is why
// punkVal can be read for both variant types.
HRESULT CodeWindowOf(IVsWindowFrame* frame, IVsCodeWindow** window) {
  com::Variant view;
  HRESULT hr = frame->GetProperty(VSFPROPID_DocView, &view);
  if (FAILED(hr)) return hr;
  if ((view.vt != VT_UNKNOWN && view.vt != VT_DISPATCH) || !view.punkVal) return E_NOINTERFACE;
  return As(view.punkVal, window);
}

// Shared by the function lists and the class-member lists. The line is taken as the entry gives
// it, whereas MakeFileSymbols lowers a class's line by one.
NodePtr FunctionNode(ProjectNode* owner, VSITEMID item, const SymbolEntry& f) {
  auto node = std::make_shared<SymbolNode>();
  node->owner = owner;
  node->name = f.name;
  node->item = item;
  node->line = static_cast<SHORT>(f.line);
  node->kind = kNodeFunction;
  return node;
}

}  // namespace

// The BSTR from GetMkDocument belongs to this function, so it is copied and then freed. On failure
// *path keeps its earlier value.
HRESULT DocumentPath(IVsHierarchy* hierarchy, VSITEMID item, std::u16string* path) {
  com::ComPtr<IVsProject3> project;
  HRESULT hr = As(hierarchy, project.Put());
  if (FAILED(hr)) return hr;
  BSTR doc = nullptr;
  hr = project->GetMkDocument(item, &doc);
  if (FAILED(hr)) return hr;
  *path = std::u16string(com::BstrView(doc));
  SysFreeString(doc);
  return S_OK;
}

// Null brings back the system clock. The stamp is cleared too, or a test clock starting at a low
// number would stay behind the last real poll and hold off polling. With the stamp at 0, the first
// poll runs once the clock reads 4 or more.
void SetSymbolPollClockForTesting(long long (*now)()) {
  g_now = now ? now : &SystemSeconds;
  g_last_poll = 0;
}

// A missing open-document service counts as "not open" and succeeds, so callers go on to the file
// on disk; a failing query is passed on as an error. The outputs are reset first, so they are
// defined on each of these paths.
HRESULT IsDocumentOpen(IServiceProvider* site, IVsHierarchy* hierarchy, VSITEMID item, const std::u16string& path,
                       bool* open, IVsWindowFrame** frame) {
  *open = false;
  if (frame) *frame = nullptr;
  com::ComPtr<IVsUIShellOpenDocument> docs;
  if (FAILED(vsip::QueryService(site, SID_SVsUIShellOpenDocument, docs.Put()))) return S_OK;  // no editors
  BOOL is_open = FALSE;
  com::ComPtr<IVsWindowFrame> f;
  com::ComPtr<IVsUIHierarchy> caller;
  // The result is not checked: a hierarchy without this interface leaves the caller null, and the
  // query then goes by item and path.
  if (hierarchy) hierarchy->QueryInterface(IVsUIHierarchy::iid, reinterpret_cast<void**>(caller.Put()));
  HRESULT hr = docs->IsDocumentOpen(caller.Get(), item, path.c_str(), LOGVIEWID_Primary, 0, nullptr, nullptr,
                                    f.Put(), &is_open);
  if (FAILED(hr)) return hr;
  *open = is_open != FALSE;
  // Detach passes the reference on to the caller. When no frame was asked for, or the document is
  // closed, the smart pointer releases whatever it got.
  if (frame && *open) *frame = f.Detach();
  return S_OK;
}

// The caller fills in source->path beforehand. Text and stamp are cleared first so a failure
// leaves nothing from an earlier read, and text taken from an editor buffer leaves the stamp
// unset, since it may differ from the file on disk.
HRESULT DocumentText(IServiceProvider* site, IVsHierarchy* hierarchy, VSITEMID item, SymbolSource* source) {
  source->text.clear();
  source->stamp.reset();
  if (!NamesExistingFile(source->path)) return E_FAIL;
  bool open = false;
  com::ComPtr<IVsWindowFrame> frame;
  HRESULT hr = IsDocumentOpen(site, hierarchy, item, source->path, &open, frame.Put());
  if (FAILED(hr)) return hr;
  // An open document without a frame falls through to the file. One with a frame but no code
  // window returns that error instead, so the disk text is not passed off as what the editor
  // holds.
  if (open && frame) {
    com::ComPtr<IVsCodeWindow> window;
    com::ComPtr<IVsTextLines> buffer;
    if (SUCCEEDED(hr = CodeWindowOf(frame.Get(), window.Put())) && SUCCEEDED(hr = window->GetBuffer(buffer.Put()))) {
      LONG lines = 0, last = 0;
      hr = buffer->GetLineCount(&lines);
      if (FAILED(hr)) return hr;
      if (lines <= 0) return S_OK;  // an empty buffer
      // The end position is the last line's index and its length. For 3 lines whose last has 7
      // characters, the text from (0, 0) to (2, 7) is read, which is the whole buffer.
      hr = buffer->GetLengthOfLine(lines - 1, &last);
      if (FAILED(hr)) return hr;
      com::Bstr all;
      hr = buffer->GetLineText(0, 0, lines - 1, last, all.Put());
      if (FAILED(hr)) return hr;
      source->text = std::u16string(com::BstrView(all.Get()));
      return S_OK;
    }
    return hr;
  }
  return ReadSourceFile(source) ? S_OK : E_FAIL;
}

// ---- making lists ----------------------------------------------------------------

SymbolList::SymbolList(CSymbolLibrary* library, Kind kind, DWORD list_type)
    : library_(library), kind_(kind), type_(list_type) {}

// The source holds a plain pointer to this list, so it must be dropped here. Members are destroyed
// after this body runs, so keep_ and library_ still hold their objects alive during the call.
SymbolList::~SymbolList() {
  if (source_) source_->RemoveSink(this);
}

HRESULT SymbolList::MakeSource(CSymbolLibrary* library, NodeSource* source, std::shared_ptr<ProjectNode> keep,
                               DWORD list_type, DWORD flags, IVsObjectList** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (flags & LLF_USESEARCHFILTER) return E_NOTIMPL;
  auto list = com::Make<SymbolList>(library, Kind::Source, list_type);
  list->source_ = source;
  list->keep_ = std::move(keep);
  // The list registers before it takes the nodes. The assignment then replaces nodes_ with the
  // source's current set, and later notices build on that set.
  source->AddSink(list.Get());
  list->nodes_ = source->Give(list_type);
  *out = list.Detach();
  return S_OK;
}

// Runs from the cheap checks to the costly read: owner, symbol component, path, cache, then text.
// GetList supplies a valid file node and output pointer; neither is checked here.
HRESULT SymbolList::MakeFileSymbols(CSymbolLibrary* library, const NodePtr& file, DWORD list_type,
                                    IVsObjectList** out) {
  *out = nullptr;
  ProjectNode* owner = file->owner;
  if (!owner || !owner->Hierarchy()) return E_UNEXPECTED;
  SymbolCache& cache = library->Symbols();
  HRESULT hr = cache.Open();
  if (FAILED(hr)) return hr;
  SymbolSource source;
  hr = DocumentPath(owner->Hierarchy(), file->item, &source.path);
  if (FAILED(hr)) return hr;
  library->ReadAhead(owner);
  // A file read moments ago for another list (or the read-ahead) and not touched
  // since is not read and hashed again; an open document's buffer always is.
  bool open = false;
  hr = IsDocumentOpen(library->Site(), owner->Hierarchy(), file->item, source.path, &open, nullptr);
  if (FAILED(hr)) return hr;
  // Leaving symbols null for an open document forces the DocumentText route, because unsaved edits
  // in the buffer would not show in a check of the file.
  FileSymbolsPtr symbols = open ? nullptr : cache.Unchanged(source.path);
  if (!symbols) {
    hr = DocumentText(library->Site(), owner->Hierarchy(), file->item, &source);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = cache.Get(source, &symbols))) return hr;
  }
  // Get can succeed and still deliver an entry that records a failed parse. The entry's message is
  // set as the thread's error text before its code is returned, so the caller can show the reason.
  if (FAILED(symbols->hr)) {
    com::SetErrorText(AnsiToWide(kSymbolInfoProgId), symbols->error);
    return symbols->hr;
  }

  auto list = com::Make<SymbolList>(library, Kind::FileSymbols, list_type);
  list->file_ = file;
  if (list_type == LLT_CLASSES) {
    for (const auto& c : symbols->classes) {
      auto node = std::make_shared<SymbolNode>();
      node->owner = owner;
      node->name = c.name;
      node->item = file->item;
      node->line = static_cast<SHORT>(c.line - 1);
      node->kind = kNodeFileOrClass;
      node->methods = c.methods;
      list->nodes_.push_back(node);
    }
  } else {
    for (const auto& f : symbols->functions) list->nodes_.push_back(FunctionNode(owner, file->item, f));
  }
  *out = list.Detach();
  return S_OK;
}

// Works from the methods already stored in the class node, without touching the file or the cache.
// Owner and item come from the class, so going to a method's source opens the same document. A
// class without methods gives an empty list.
HRESULT SymbolList::MakeClassMembers(CSymbolLibrary* library, const NodePtr& cls, IVsObjectList** out) {
  *out = nullptr;
  auto list = com::Make<SymbolList>(library, Kind::ClassMembers, LLT_MEMBERS);
  for (const auto& m : cls->methods) list->nodes_.push_back(FunctionNode(cls->owner, cls->item, m));
  *out = list.Detach();
  return S_OK;
}

// ---- notices ---------------------------------------------------------------------

void SymbolList::Added(DWORD list_type, const NodePtr& node) {
  // Nodes are compared by pointer, not by name, so two different nodes with the same name can both
  // be listed while a repeated notice for one node is dropped.
  if (list_type == type_) {
    if (std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end()) return;
    // The size before the append is the new node's index: a fourth node is recorded at index 3.
    ULONG before = static_cast<ULONG>(nodes_.size());
    nodes_.push_back(node);
    changes_.Record(before, 1);
  } else if (list_type == LLT_PROJECTS) {
    // A project notice reaching a list of another type matches no row here, so it is recorded with
    // the index -1 and a full 16-bit mask instead of a position. Removed and Changed do the same.
    changes_.Record(static_cast<ULONG>(-1), 0xFFFF);
  }
}

void SymbolList::Removed(DWORD list_type, const NodePtr& node) {
  if (list_type == type_) {
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it == nodes_.end()) return;
    // The position has to be worked out before erase, which invalidates the iterator. Removing the
    // second of three nodes records index 1, its place in the list as the caller last saw it.
    ULONG index = static_cast<ULONG>(it - nodes_.begin());
    nodes_.erase(it);
    changes_.Record(index, 2);
  } else if (list_type == LLT_PROJECTS) {
    changes_.Record(static_cast<ULONG>(-1), 0xFFFF);
  }
}

void SymbolList::Changed(DWORD list_type, const NodePtr& node) {
  if (list_type == type_) {
    // The list shares the node with its source, so the new values are already visible through
    // nodes_; what remains is to record which row to redraw. A node not listed here records
    // nothing.
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it != nodes_.end()) changes_.Record(static_cast<ULONG>(it - nodes_.begin()), 12);
  } else if (list_type == LLT_PROJECTS) {
    changes_.Record(static_cast<ULONG>(-1), 0xFFFF);
  }
}

// ---- IVsObjectList ---------------------------------------------------------------

HRESULT SymbolList::At(ULONG index, NodePtr* node) const {
  if (index >= nodes_.size()) return E_UNEXPECTED;
  *node = nodes_[index];
  return S_OK;
}

// The two values differ by one, so member lists have the lowest bit set and the others do not.
HRESULT SymbolList::GetFlags(DWORD* flags) {
  if (!flags) return E_POINTER;
  *flags = type_ == LLT_MEMBERS ? 215 : 214;
  return S_OK;
}

HRESULT SymbolList::GetItemCount(ULONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<ULONG>(nodes_.size());
  return S_OK;
}

HRESULT SymbolList::GetExpandedList(ULONG, BOOL*, IVsLiteTreeList** list) {
  if (list) *list = nullptr;
  return E_NOTIMPL;
}

HRESULT SymbolList::LocateExpandedList(IVsLiteTreeList*, ULONG*) { return E_NOTIMPL; }

HRESULT SymbolList::OnClose(DWORD* action) {
  if (!action) return E_POINTER;
  *action = 2;
  return S_OK;
}

// The caller receives a newly allocated string and has to free it. It is null whenever the index
// is refused.
HRESULT SymbolList::GetText(ULONG index, DWORD, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  NodePtr node;
  HRESULT hr = At(index, &node);
  if (FAILED(hr)) return hr;
  *text = com::AllocBstr(node->name);
  return S_OK;
}

HRESULT SymbolList::GetTipText(ULONG, DWORD, BSTR* text) {
  if (text) *text = nullptr;
  return E_NOTIMPL;
}

// Member rows are the leaves of the tree, in line with GetList, which refuses to open them. Other
// rows count as expandable even if the list behind them turns out empty.
HRESULT SymbolList::GetExpandable(ULONG index, BOOL* expandable) {
  if (!expandable) return E_POINTER;
  if (index >= nodes_.size()) return E_UNEXPECTED;
  *expandable = type_ != LLT_MEMBERS;
  return S_OK;
}

HRESULT SymbolList::GetDisplayData(ULONG index, VSTREEDISPLAYDATA* data) {
  if (!data) return E_POINTER;
  NodePtr node;
  HRESULT hr = At(index, &node);
  if (FAILED(hr)) return hr;
  data->hImageList = library_->ImageList();
  // The image index is the node kind minus one, so the numeric order of the kinds must match the
  // order of images in the library's image list.
  data->image = data->selectedImage = static_cast<USHORT>(node->kind - 1);
  data->state = 0;
  return S_OK;
}

// Both UpdateCounter and GetListChanges call this before reading changes_, so an edit found here
// is part of the answer they give. Lists of other kinds, closed documents and items without a path
// return S_OK without asking the monitor.
HRESULT SymbolList::RefreshPoll() {
  if (kind_ != Kind::FileSymbols || !file_ || !file_->owner) return S_OK;
  IVsHierarchy* hierarchy = file_->owner->Hierarchy();
  std::u16string path;
  if (!hierarchy || FAILED(DocumentPath(hierarchy, file_->item, &path))) return S_OK;
  bool open = false;
  if (FAILED(IsDocumentOpen(library_->Site(), hierarchy, file_->item, path, &open, nullptr)) || !open) return S_OK;
  long long now = g_now();
  // The stamp is shared by all lists, so one list's poll also holds off the others. After a poll
  // at second 100, second 103 is skipped and 104 polls again.
  if (now - g_last_poll <= 3) return S_OK;
  com::ComPtr<IFileIsDirtyMonitor> monitor;
  HRESULT hr = vsip::QueryService(library_->Site(), kFileIsDirtyMonitorService, monitor.Put());
  if (FAILED(hr)) return hr;
  BOOL dirty = FALSE;
  if (SUCCEEDED(monitor->IsDirty(path.c_str(), &dirty)) && dirty) changes_.Record(1, 1);
  // The stamp moves forward even if the document was unchanged or IsDirty failed. A missing
  // monitor service returns earlier and leaves it alone, so the next call tries again.
  g_last_poll = now;
  // Marking the file clean after the check keeps the same edit from being recorded again at the
  // next poll.
  monitor->MarkClean(path.c_str());
  return S_OK;
}

// The counter is required and the mask optional. A failed poll is returned before either is
// written.
HRESULT SymbolList::UpdateCounter(ULONG* counter, ULONG* mask) {
  if (!counter) return E_POINTER;
  HRESULT hr = RefreshPoll();
  if (FAILED(hr)) return hr;
  *counter = changes_.Counter();
  if (mask) *mask = changes_.PendingMask();
  return S_OK;
}

HRESULT SymbolList::GetListChanges(ULONG* count, VSTREELISTITEMCHANGE* changes) {
  HRESULT hr = RefreshPoll();
  if (FAILED(hr)) return hr;
  return changes_.GetChanges(count, changes);
}

HRESULT SymbolList::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = 106;
  return S_OK;
}

// Opens the next level down: projects lead to a source list over the project node, packages to a
// file's symbols, and a file's classes to their methods. A combination with nothing beneath it
// succeeds with a null list, so callers must check the pointer as well as the result.
HRESULT SymbolList::GetList(ULONG index, DWORD listType, DWORD flags, IVsObjectList** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  if (flags & LLF_DONTUPDATELIST) return E_NOTIMPL;
  if (kind_ == Kind::ClassMembers) return E_NOTIMPL;
  NodePtr node;
  HRESULT hr = At(index, &node);
  if (FAILED(hr)) return hr;
  if (type_ == LLT_MEMBERS) return E_FAIL;
  // Member lists have already been turned away, so the rows of a file-symbol list are classes at
  // this point.
  if (kind_ == Kind::FileSymbols)
    return listType == LLT_MEMBERS ? MakeClassMembers(library_.Get(), node, list) : S_OK;
  switch (type_) {
    case LLT_CLASSES: return S_OK;
    case LLT_PACKAGE:
      if (listType == LLT_CLASSES || listType == LLT_MEMBERS)
        return MakeFileSymbols(library_.Get(), node, listType, list);
      return S_OK;
    case LLT_PROJECTS: {
      // The cast is unchecked and relies on LLT_PROJECTS lists holding nothing but ProjectNode
      // objects. The shared pointer goes along as the keeper because the new list stores its
      // source as a plain pointer.
      auto project = std::static_pointer_cast<ProjectNode>(node);
      return MakeSource(library_.Get(), project.get(), project, listType, flags, list);
    }
    default: return S_OK;
  }
}

HRESULT SymbolList::GetCategoryField(ULONG index, DWORD category, DWORD* field) {
  if (!field) return E_POINTER;
  *field = 0;
  // kNoIndex asks about the list as a whole, which just these two categories can answer. Together
  // with the next check this guarantees a valid index wherever nodes_[index] is read below.
  if (index == kNoIndex && category != LC_LISTTYPE && category != LC_VISIBILITY) return E_UNEXPECTED;
  if (index != kNoIndex && index >= nodes_.size()) return E_UNEXPECTED;
  switch (category) {
    // The value tells which lists a row can open: 8 is functions, and 10 is 2 + 8, classes and
    // functions, as GetList offers for a file.
    case LC_LISTTYPE:
      *field = type_ == LLT_CLASSES ? 8 : type_ == LLT_PACKAGE ? 10 : type_ == LLT_PROJECTS ? 4 : 0;
      return S_OK;
    case LC_VISIBILITY: *field = 1; return S_OK;
    case LC_MEMBERTYPE: *field = nodes_[index]->kind == kNodeFunction ? 2 : 0; return S_OK;
    case LC_CLASSTYPE:
      *field = nodes_[index]->kind == kNodeFileOrClass || nodes_[index]->kind == kNodeFunction ? 2 : 0;
      return S_OK;
    default: return S_OK;
  }
}

// Records the project's name beside the row's own, which lets LocateNavigationInfo find at least
// the project in a list of another type. A node without an owner gets an empty project name.
HRESULT SymbolList::GetNavigationInfo(ULONG index, VSOBNAVIGATIONINFO* info) {
  if (!info) return E_POINTER;
  NodePtr node;
  HRESULT hr = At(index, &node);
  if (FAILED(hr)) return hr;
  info->library = GUID_PythonLibrary;
  info->project = com::AllocBstr(node->owner ? node->owner->name : std::u16string());
  info->listType = type_;
  info->name = com::AllocBstr(node->name);
  return S_OK;
}

HRESULT SymbolList::LocateNavigationInfo(const VSOBNAVIGATIONINFO* info, ULONG* index, BOOL* exact) {
  if (!info || !index) return E_POINTER;
  *index = kNoIndex;
  if (exact) *exact = FALSE;
  bool same_type = info->listType == type_;
  // With the same list type the row's own name is sought, otherwise the project's. Information
  // about function f in project P, given to a projects list, finds row P with *exact FALSE. The
  // first match wins when names repeat.
  std::u16string_view wanted = com::BstrView(same_type ? info->name : info->project);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i]->name != wanted) continue;
    *index = static_cast<ULONG>(i);
    if (exact) *exact = same_type;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT SymbolList::GetBrowseObject(ULONG index, IDispatch** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (kind_ != Kind::Source || (type_ != LLT_PACKAGE && type_ != LLT_PROJECTS)) return E_NOTIMPL;
  NodePtr node;
  HRESULT hr = At(index, &node);
  if (FAILED(hr)) return hr;
  if (!node->owner || !node->owner->Hierarchy()) return E_UNEXPECTED;
  com::Variant v;
  // The hierarchy supplies the object for the item. The variant drops its reference on return, so
  // the final QueryInterface gives the caller one of its own.
  hr = node->owner->Hierarchy()->GetProperty(node->item, VSHPROPID_BrowseObject, &v);
  if (FAILED(hr)) return hr;
  if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.punkVal) return E_NOINTERFACE;
  return v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object));
}

// A row stands for a single hierarchy item, hence the count of 1. The hierarchy is handed out with
// an added reference that the caller must release.
HRESULT SymbolList::CountSourceItems(ULONG index, IVsHierarchy** hierarchy, VSITEMID* item, ULONG* count) {
  if (!hierarchy || !item || !count) return E_POINTER;
  *hierarchy = nullptr;
  NodePtr node;
  HRESULT hr = At(index, &node);
  if (FAILED(hr)) return hr;
  if (!node->owner || !node->owner->Hierarchy()) return E_UNEXPECTED;
  *hierarchy = node->owner->Hierarchy();
  (*hierarchy)->AddRef();
  *item = node->item;
  *count = 1;
  return S_OK;
}

HRESULT SymbolList::CanGoToSource(ULONG index, DWORD sourceType, BOOL* can) {
  if (!can) return E_POINTER;
  if (index >= nodes_.size()) return E_UNEXPECTED;
  *can = sourceType == GS_ANY && (type_ == LLT_CLASSES || type_ == LLT_PACKAGE || type_ == LLT_MEMBERS);
  return S_OK;
}

// Needs a file that exists, then reuses the open editor or has the project open one. The node's
// line dates from when the symbols were read, so edits made since can shift the place it leads to.
HRESULT SymbolList::GoToSource(ULONG index, DWORD) {
  NodePtr node;
  HRESULT hr = At(index, &node);
  if (FAILED(hr)) return hr;
  if (type_ == LLT_PROJECTS) return E_FAIL;
  if (!node->owner || !node->owner->Hierarchy()) return E_UNEXPECTED;
  IVsHierarchy* hierarchy = node->owner->Hierarchy();
  std::u16string path;
  if (FAILED(hr = DocumentPath(hierarchy, node->item, &path))) return hr;
  if (!NamesExistingFile(path)) return E_FAIL;
  bool open = false;
  com::ComPtr<IVsWindowFrame> frame;
  if (FAILED(hr = IsDocumentOpen(library_->Site(), hierarchy, node->item, path, &open, frame.Put()))) return hr;
  if (!open) {
    com::ComPtr<IVsUIShellOpenDocument> docs;
    if (FAILED(hr = vsip::QueryService(library_->Site(), SID_SVsUIShellOpenDocument, docs.Put()))) return hr;
    com::ComPtr<IServiceProvider> provider;
    com::ComPtr<IVsUIHierarchy> owner;
    VSITEMID id = VSITEMID_NIL;
    hr = docs->OpenDocumentViaProject(path.c_str(), LOGVIEWID_Primary, provider.Put(), owner.Put(), &id,
                                      frame.Put());
    if (FAILED(hr)) return hr;
  }
  // Covers both routes: a document reported open without a frame, and an open call that succeeded
  // without giving one.
  if (!frame) return E_FAIL;
  if (FAILED(hr = frame->Show())) return hr;
  com::ComPtr<IVsCodeWindow> window;
  com::ComPtr<IVsTextView> view;
  if (FAILED(hr = CodeWindowOf(frame.Get(), window.Put())) || FAILED(hr = window->GetPrimaryView(view.Put())))
    return hr;
  if (FAILED(hr = view->SetCaretPos(node->line, 0))) return hr;
  return view->CenterLines(node->line, 1);
}

// The kind is checked before the pointer, so file-symbol lists answer E_NOTIMPL even for a null
// description. A file row reads "file " followed by its name; the result returned is that of
// adding the name.
HRESULT SymbolList::FillDescription(ULONG index, DWORD, IVsObjectBrowserDescription* description) {
  if (kind_ == Kind::FileSymbols) return E_NOTIMPL;
  if (!description) return E_POINTER;
  NodePtr node;
  HRESULT hr = At(index, &node);
  if (FAILED(hr)) return hr;
  description->ClearDescriptionText();
  description->AddDescriptionText(type_ == LLT_PACKAGE ? u"file " : u"", OBDS_MISC);
  return description->AddDescriptionText(node->name.c_str(), OBDS_NAME);
}

HRESULT SymbolList::GetSourceContext(ULONG index, BSTR* text, ULONG* line) {
  if (!text || !line) return E_POINTER;
  *text = nullptr;
  NodePtr node;
  HRESULT hr = At(index, &node);
  if (FAILED(hr)) return hr;
  *text = com::AllocBstr(node->name);
  *line = static_cast<ULONG>(node->line);
  return S_OK;
}

}  // namespace kx::project
