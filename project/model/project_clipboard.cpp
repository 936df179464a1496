/*
 * Moves project items through the clipboard and drag-and-drop, as references that the solution can
 * turn back into items. On the source side BuildDataObject() packs the selection and remembers it
 * in pending_; a later drop or clipboard notice hands that list to SourceCleanUp(), which removes
 * the items or takes away their cut highlight. On the target side Paste() and Drop() both go
 * through AddData(), which adds files one by one. The drag_ flag, set from GetDropInfo() until
 * OnDropNotify(), keeps the project from accepting its own drag. The object shares the project's
 * COM identity and lifetime.
 */
#include "project/model/project_clipboard.h"

#include <algorithm>
#include <cstring>

#include "common/paths.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/fileinfo.h"
#include "project/model/project.h"

namespace kx::project {

namespace {

// Converts to the narrow encoding and back; a character that encoding lacks comes back different,
// so the comparison fails.
bool Representable(std::u16string_view wide) { return AnsiToWide(WideToAnsi(wide)) == wide; }

}  // namespace

CLIPFORMAT RefProjectItemsFormat() {
  // The format is registered on the first call and the number kept. Windows returns the same
  // number for the same name, so data can be exchanged with other components that register it.
  static const CLIPFORMAT cf = static_cast<CLIPFORMAT>(RegisterClipboardFormat(kCF_VSREFPROJECTITEMS));
  return cf;
}

CLIPFORMAT StgProjectItemsFormat() {
  static const CLIPFORMAT cf = static_cast<CLIPFORMAT>(RegisterClipboardFormat(kCF_VSSTGPROJECTITEMS));
  return cf;
}

CProjectClipboard::~CProjectClipboard() = default;

// Returns a bare pointer without adding a reference. The cast to each interface matters: every
// base has its own address inside the object, and a void pointer made from plain `this` could lead
// to the wrong method table.
void* CProjectClipboard::Find(REFIID riid) {
  if (riid == IVsHierarchyDropDataTarget::iid) return static_cast<IVsHierarchyDropDataTarget*>(this);
  if (riid == IVsHierarchyDropDataSource::iid) return static_cast<IVsHierarchyDropDataSource*>(this);
  if (riid == IVsUIHierWinClipboardHelperEvents::iid) return static_cast<IVsUIHierWinClipboardHelperEvents*>(this);
  if (riid == IOleCommandTarget::iid) return static_cast<IOleCommandTarget*>(this);
  return nullptr;
}

HRESULT CProjectClipboard::QueryInterface(REFIID riid, void** ppv) {
  // The three IUnknown methods go to the project, so the project and this object answer as one COM
  // object. A reference taken on a clipboard interface keeps the project alive, and this object
  // has no count of its own.
  return static_cast<IVsHierarchy*>(project_)->QueryInterface(riid, ppv);
}
ULONG CProjectClipboard::AddRef() { return static_cast<IVsHierarchy*>(project_)->AddRef(); }
ULONG CProjectClipboard::Release() { return static_cast<IVsHierarchy*>(project_)->Release(); }

// Purely visual, so each missing piece (shell, tool window, view) ends it quietly and the callers
// go on with their work.
void CProjectClipboard::Highlight(VSITEMID item, DWORD code) {
  auto shell = project_->Service<IVsUIShell>(SID_SVsUIShell);
  if (!shell) return;
  com::ComPtr<IVsWindowFrame> frame;
  if (FAILED(shell->FindToolWindow(0, GUID_SolutionExplorer, frame.Put())) || !frame) return;
  com::Variant view;
  if (FAILED(frame->GetProperty(VSFPROPID_DocView, &view)) || view.vt != VT_UNKNOWN || !view.punkVal) return;
  com::ComPtr<IVsUIHierarchyWindow> window;
  if (FAILED(view.punkVal->QueryInterface(IVsUIHierarchyWindow::iid, reinterpret_cast<void**>(window.Put())))) return;
  window->ExpandItem(static_cast<IVsHierarchy*>(project_), item, code);
}

void CProjectClipboard::DropPending() {
  for (VSITEMID id : pending_) Highlight(id, EXPF_UnCutHighlightItem);
  pending_.clear();
}

HRESULT CProjectClipboard::BuildDataObject(bool cut, IDataObject** data) {
  *data = nullptr;
  // An earlier cut or copy is abandoned before anything can fail, so its highlights are gone even
  // when this call ends in an error.
  DropPending();
  auto selection = project_->Service<IVsMonitorSelection>(SID_SVsShellMonitorSelection);
  auto refs = project_->Service<IVsSolutionReferences>(SID_SVsSolution);
  if (!selection || !refs) return E_FAIL;
  com::ComPtr<IVsHierarchy> hierarchy;
  com::ComPtr<IVsMultiItemSelect> multi;
  VSITEMID item = VSITEMID_NIL;
  HRESULT hr = selection->GetCurrentSelection(hierarchy.Put(), &item, multi.Put());
  if (FAILED(hr)) return hr;
  IUnknown* self = static_cast<IVsHierarchy*>(project_);
  std::vector<VSITEMID> items;
  if (multi) {
    ULONG count = 0;
    BOOL single = FALSE;
    if (FAILED(hr = multi->GetSelectionInfo(&count, &single))) return hr;
    std::vector<IVsHierarchy*> hiers(count, nullptr);
    std::vector<VSITEMID> ids(count, VSITEMID_NIL);
    if (FAILED(hr = multi->GetSelectedItems(count, hiers.data(), ids.data()))) return hr;
    bool ours = true;
    for (ULONG i = 0; i < count; ++i) {
      // One foreign item spoils the whole selection, yet the loop runs to its end because each
      // returned hierarchy pointer carries a reference that has to be released.
      if (!com::SameObject(hiers[i], self)) ours = false;
      else if (ids[i] != VSITEMID_ROOT && ids[i] != VSITEMID_NIL) items.push_back(ids[i]);
      if (hiers[i]) hiers[i]->Release();
    }
    if (!ours) return E_ABORT;
  } else {
    if (!com::SameObject(hierarchy.Get(), self)) return E_ABORT;
    if (item == VSITEMID_ROOT || item == VSITEMID_NIL) return E_ABORT;
    items.push_back(item);
  }
  if (items.empty()) return E_ABORT;
  std::vector<std::string> strings;
  for (VSITEMID id : items) {
    com::Bstr ref;
    if (FAILED(hr = refs->GetProjrefOfItem(static_cast<IVsHierarchy*>(project_), id, ref.Put()))) return hr;
    std::u16string_view text = com::BstrView(ref.Get());
    // The block holds narrow strings, and a reference with a replaced character would no longer
    // name the same item.
    if (!Representable(text)) return E_ABORT;  // would need a replacement character
    strings.push_back(WideToAnsi(text));
  }
  // Recorded only once each reference has been obtained, so a failure above leaves nothing pending
  // for the later notices to act on.
  pending_ = items;
  if (cut)
    for (std::size_t i = 0; i < items.size(); ++i)
      Highlight(items[i], i == 0 ? EXPF_CutHighlightItem : EXPF_AddCutHighlightItem);
  auto object = com::Make<com::DataObject>();
  object->Put(RefProjectItemsFormat(), com::DropFilesBlock(strings));
  *data = object.Detach();
  return S_OK;
}

HRESULT CProjectClipboard::ToClipboard(bool cut) {
  com::ComPtr<IDataObject> data;
  HRESULT hr = BuildDataObject(cut, data.Put());
  if (FAILED(hr)) return hr;
  auto clipboard = project_->Service<IKxClipboard>(SID_SKxClipboard);
  auto helper = project_->Service<IVsUIHierWinClipboardHelper>(SID_SVsUIHierWinClipboardHelper);
  if (!clipboard) return E_FAIL;
  if (FAILED(hr = clipboard->SetClipboard(data.Get()))) return hr;
  if (helper) {
    // Subscribed once and kept, as the cookie shows. The helper's notices are what bring OnPaste()
    // and OnClear() back to this object.
    if (!helper_cookie_) helper->AdviseClipboardHelperEvents(this, &helper_cookie_);
    hr = cut ? helper->Cut(data.Get()) : helper->Copy(data.Get());
  }
  return hr;
}

HRESULT CProjectClipboard::AddByPath(const std::u16string& path) {
  // The edit check comes first, so a user's refusal is reported even for a file that is already in
  // the project.
  if (!project_->IsProjectFileEditable()) return OLE_E_PROMPTSAVECANCELLED;
  if (project_->FindByPath(path)) return STG_E_FILEALREADYEXISTS;
  return project_->AddExistingFile(path);
}

HRESULT CProjectClipboard::AddData(IDataObject* data, CLIPFORMAT* format) {
  std::string block;
  // A plain file list is preferred over project references when the data offers both.
  if (com::ReadFormat(data, CF_HDROP, &block)) {
    *format = CF_HDROP;
    for (const auto& p : com::DropFilesStrings(block)) {
      std::u16string path = NormalizePath(p);
      auto native = std::filesystem::path(WideToAnsi(path));
      // Directories and files that no longer exist are skipped without an error.
      if (!win::FileExists(native) || win::IsDirectory(native)) continue;
      HRESULT hr = AddByPath(path);
      // The first failure stops the loop, but files added before it stay. Dropping a.py and b.py
      // when b.py is already listed adds a.py and returns STG_E_FILEALREADYEXISTS.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  CLIPFORMAT cf = 0;
  if (com::ReadFormat(data, RefProjectItemsFormat(), &block)) cf = RefProjectItemsFormat();
  else if (com::ReadFormat(data, StgProjectItemsFormat(), &block)) cf = StgProjectItemsFormat();
  else return E_FAIL;
  *format = cf;
  auto refs = project_->Service<IVsSolutionReferences>(SID_SVsSolution);
  if (!refs) return E_FAIL;
  // Each reference is resolved in steps: the solution finds the owning hierarchy and item id, and
  // that project names the document's path. A reference that fails at one of these steps is
  // skipped, so a stale entry does not block the others.
  for (const auto& ref : com::DropFilesStrings(block)) {
    com::ComPtr<IVsHierarchy> owner;
    VSITEMID id = VSITEMID_NIL;
    if (FAILED(refs->GetItemOfProjref(ref.c_str(), owner.Put(), &id))) continue;
    com::ComPtr<IVsProject3> project;
    if (FAILED(owner->QueryInterface(IVsProject3::iid, reinterpret_cast<void**>(project.Put())))) continue;
    com::Bstr doc;
    if (FAILED(project->GetMkDocument(id, doc.Put()))) continue;
    std::u16string path(com::BstrView(doc.Get()));
    auto native = std::filesystem::path(WideToAnsi(path));
    if (!win::FileExists(native) || win::IsDirectory(native)) continue;
    HRESULT hr = AddByPath(path);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CProjectClipboard::Paste() {
  auto clipboard = project_->Service<IKxClipboard>(SID_SKxClipboard);
  if (!clipboard) return E_FAIL;
  com::ComPtr<IDataObject> data;
  HRESULT hr = clipboard->GetClipboard(data.Put());
  if (FAILED(hr)) return hr;
  CLIPFORMAT used = 0;
  hr = AddData(data.Get(), &used);
  if (FAILED(hr)) return hr;
  // The helper is told about the paste only after the files were added, and its own result does
  // not change the outcome.
  if (auto helper = project_->Service<IVsUIHierWinClipboardHelper>(SID_SVsUIHierWinClipboardHelper))
    helper->Paste(data.Get(), used == RefProjectItemsFormat() ? DROPEFFECT_LINK : DROPEFFECT_MOVE);
  return hr;
}

bool CProjectClipboard::PasteEnabled() {
  auto clipboard = project_->Service<IKxClipboard>(SID_SKxClipboard);
  com::ComPtr<IDataObject> data;
  if (!clipboard || FAILED(clipboard->GetClipboard(data.Put()))) return false;
  return com::Offers(data.Get(), RefProjectItemsFormat()) || com::Offers(data.Get(), CF_HDROP);
}

void CProjectClipboard::SourceCleanUp(bool dropped, bool cut, bool moved) {
  // The list is taken out of the member first, so a notice that arrives during the work, or a
  // second one afterwards, finds nothing to process. The clear() is there because a moved-from
  // vector has no guaranteed content.
  auto pending = std::move(pending_);
  pending_.clear();
  for (VSITEMID id : pending) {
    if (moved && dropped && !cut) {
      // The document moves with its new owner when another hierarchy holds it open.
      auto table = project_->Service<IVsRunningDocumentTableLite>(SID_SVsRunningDocumentTable);
      com::Bstr doc;
      // Each `continue` in this branch leaves the item in this project and goes on with the next
      // one.
      if (!table || FAILED(project_->GetMkDocument(id, doc.Put()))) continue;
      com::ComPtr<IVsHierarchy> holder;
      if (FAILED(table->FindDocumentHolder(doc.Get(), holder.Put())) || !holder ||
          com::SameObject(holder.Get(), static_cast<IVsHierarchy*>(project_)))
        continue;
      com::ComPtr<IVsProject3> other;
      if (FAILED(holder->QueryInterface(IVsProject3::iid, reinterpret_cast<void**>(other.Put())))) continue;
      // The document is handed over before the item is removed, so a failed transfer keeps the
      // item here. The `false` leaves the file on disk.
      if (SUCCEEDED(other->TransferItem(doc.Get(), doc.Get(), nullptr)) &&
          SUCCEEDED(project_->RemoveItemFromProject(id, false)))
        project_->SetDirty(true);
    } else if (moved && cut) {
      // The project file no longer lists the item; its file stays on disk.
      if (SUCCEEDED(project_->RemoveItemFromProject(id, false))) project_->SetDirty(true);
    } else {
      Highlight(id, EXPF_UnCutHighlightItem);
    }
  }
}

// ---- drop target -------------------------------------------------------------------

HRESULT CProjectClipboard::DragEnter(IDataObject* data, DWORD, VSITEMID itemid, DWORD* effect) {
  if (!effect) return E_POINTER;
  drop_effect_ = DROPEFFECT_NONE;
  // Drops are accepted on the project node only, and not while this project is itself the source
  // of the drag.
  if (itemid == VSITEMID_ROOT && !drag_ &&
      (com::Offers(data, CF_HDROP) || com::Offers(data, RefProjectItemsFormat()) ||
       com::Offers(data, StgProjectItemsFormat())))
    drop_effect_ = DROPEFFECT_MOVE;
  *effect = drop_effect_;
  return S_OK;
}

HRESULT CProjectClipboard::DragOver(DWORD, VSITEMID, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = drop_effect_;
  return S_OK;
}

HRESULT CProjectClipboard::DragLeave() {
  drop_effect_ = DROPEFFECT_NONE;
  return S_OK;
}

HRESULT CProjectClipboard::Drop(IDataObject* data, DWORD, VSITEMID itemid, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_NONE;
  // The target is checked again, since DragOver() does not look at the item under the pointer. A
  // refused drop is not an error: it returns S_OK with DROPEFFECT_NONE.
  if (itemid != VSITEMID_ROOT || drag_) return S_OK;
  CLIPFORMAT used = 0;
  HRESULT hr = AddData(data, &used);
  if (SUCCEEDED(hr)) *effect = DROPEFFECT_MOVE;
  return hr;
}

// ---- drop source -------------------------------------------------------------------

HRESULT CProjectClipboard::GetDropInfo(DWORD* okEffects, IDataObject** data, IUnknown** dropSource) {
  if (!okEffects || !data) return E_POINTER;
  *okEffects = DROPEFFECT_NONE;
  if (dropSource) *dropSource = nullptr;
  HRESULT hr = BuildDataObject(false, data);
  if (FAILED(hr)) return hr;
  *okEffects = DROPEFFECT_MOVE;
  // Set only after the data object was built, so a failed start does not leave the project
  // refusing drops.
  drag_ = true;
  return S_OK;
}

HRESULT CProjectClipboard::OnDropNotify(BOOL dropped, DWORD effect) {
  drag_ = false;
  SourceCleanUp(dropped != FALSE, false, effect == DROPEFFECT_MOVE);
  return S_OK;
}

// ---- clipboard-helper notices ----------------------------------------------------

HRESULT CProjectClipboard::OnPaste(BOOL wasCut, DWORD effect) {
  // `dropped` is false here, so a move removes the items only if they were cut; otherwise just
  // their highlight is cleared.
  SourceCleanUp(false, wasCut != FALSE, effect == DROPEFFECT_MOVE);
  return S_OK;
}

HRESULT CProjectClipboard::OnClear(BOOL wasCut) {
  SourceCleanUp(false, wasCut != FALSE, true);
  return S_OK;
}

// ---- commands ----------------------------------------------------------------------

HRESULT CProjectClipboard::QueryStatus(const GUID* group, ULONG count, OLECMD cmds[], OLECMDTEXT*) {
  if (!group || *group != guidVSStd97) return OLECMDERR_E_UNKNOWNGROUP;
  for (ULONG i = 0; i < count; ++i) {
    switch (cmds[i].cmdID) {
      case cmdidCopy:
      // Copy and Cut are offered without looking at the selection; BuildDataObject() refuses an
      // unsuitable one when the command runs.
      case cmdidCut: cmds[i].cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED; break;
      case cmdidPaste: cmds[i].cmdf = OLECMDF_SUPPORTED | (PasteEnabled() ? DWORD(OLECMDF_ENABLED) : DWORD(0)); break;
      default: cmds[i].cmdf = 0; break;
    }
  }
  return S_OK;
}

HRESULT CProjectClipboard::Exec(const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT*) {
  if (!group || *group != guidVSStd97) return OLECMDERR_E_UNKNOWNGROUP;
  switch (id) {
    case cmdidCopy: return Copy();
    case cmdidCut: return Cut();
    case cmdidPaste: return Paste();
    // A command of the right group that is not handled gets a different code from an unknown
    // group, as IOleCommandTarget expects.
    default: return OLECMDERR_E_NOTSUPPORTED;
  }
}

}  // namespace kx::project

namespace kx::project {

CProjectClipboard* CPythonProject::Clipboard() {
  // Created on first use and owned by the project, so the returned pointer must not be deleted and
  // is valid as long as the project.
  if (!clipboard_) clipboard_ = std::make_unique<CProjectClipboard>(this);
  return clipboard_.get();
}

// Gives the project the clipboard and drag interfaces that its own base list lacks. Asking for one
// creates the clipboard object if needed, and null means that it does not know the interface
// either.
void* CPythonProject::QueryOtherInterface(REFIID riid) { return Clipboard()->Find(riid); }

}  // namespace kx::project
