// The project's documents: adding, removing, renaming and finding items, and the
// project rename.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/win/fileinfo.h"
#include "platform/win/ui.h"
#include "project/model/project.h"

#include "project/model/automation.h"
#include "project/model/ui_strings.h"

namespace kx::project {

namespace fs = std::filesystem;

namespace {

// Keeps the item tree, the path index and the files on disk in step while items are added,
// renamed, removed and saved. The shell's entry points check their arguments and pass the work to
// a few inner methods: AddItem to AddNewItem or AddExistingFile, RemoveItem to DeleteItem and on
// to RemoveItemFromProject. root_ owns the items, while by_path_ merely refers to them and is
// keyed by a view of the item's own path. An item must therefore leave the index before its path
// changes or it is deleted, and enter it again afterwards. Changes are announced through hierarchy
// notifications and automation events.
fs::path Native(std::u16string_view p) { return fs::path(WideToAnsi(p)); }

// The two codes that stand for a user's cancel. AddItem turns them into S_OK with
// ADDRESULT_Cancel, so the shell does not treat them as failures.
bool IsCancel(HRESULT hr) { return hr == E_ABORT || hr == OLE_E_PROMPTSAVECANCELLED; }

// Puts the errno in the low 16 bits of a failure HRESULT: 2 becomes 0x80070002. The number is not
// translated into a Win32 code.
HRESULT FromErrno(int e) { return static_cast<HRESULT>(0x80070000u | (static_cast<unsigned>(e) & 0xFFFFu)); }

}  // namespace

// Adds a path to the project without checking that the file exists. Pass normalized as true only
// for a path already in normalized form; otherwise one file could enter the index under two
// spellings. A duplicate is reported and leaves the tree and the index unchanged.
HRESULT CPythonProject::AddExistingFile(const std::u16string& given_path, bool normalized) {
  if (!root_) return E_UNEXPECTED;
  // One spelling per file, so that a/../b.py and b.py are found as the same item.
  std::u16string full_path = normalized ? given_path : NormalizePath(given_path);
  auto item = std::make_unique<CHierItem>(kKindFile);
  // The path must be in place before the lookup, because the index key is a view of the string
  // held by the item.
  item->SetPath(std::move(full_path));
  // One lookup both checks for the path and indexes the new item.
  auto [at, added] = by_path_.try_emplace(std::u16string_view(item->FullPath()), item.get());
  // On a duplicate the unique_ptr still owns the new item and frees it here; the entry found
  // belongs to the older item.
  if (!added) return ReportError(E_FAIL, 13, item->FullPath());
  // The tree takes ownership here, so the item is reached through the index entry from now on.
  root_->AddChild(item.release());
  if (root_->Flags() & kItemPopulated) NotifyItemAdded(at->second);
  SetDirty(true);
  CAutomationEvents::FireItem(kEventAdded, this, at->second);
  return S_OK;
}

// Copies a template into the project folder under the new name and adds the copy. If the target
// already exists the user decides: Yes overwrites it, No adds the existing file as it is, and
// Cancel returns E_ABORT, which AddItem reports as a cancel.
HRESULT CPythonProject::AddNewItem(const std::u16string& template_path, const std::u16string& name) {
  if (!IsValidItemName(name)) return ReportError(E_FAIL, 10, name);
  std::u16string target = JoinPath(folder_, name);
  std::error_code ec;
  // When the template already is the target there is nothing to copy, and the file is simply
  // added.
  if (!PathsEqual(target, template_path)) {
    bool copied = fs::copy_file(Native(template_path), Native(target), fs::copy_options::none, ec);
    if (!copied) {
      // Copying without overwriting also fails when the target exists. If the target is absent,
      // the cause lies elsewhere, and asking about overwriting would make no sense.
      if (!win::FileExists(Native(target))) return ReportError(E_FAIL, 12, name);  // nothing to copy from
      int answer = win::MessageBox("Kestrix", WideToAnsi(FormatUiString(11, name)), win::Buttons::YesNoCancel,
                                   win::Icon::Question);
      if (answer == win::IDYES) {
        copied = fs::copy_file(Native(template_path), Native(target), fs::copy_options::overwrite_existing, ec);
        win::SetReadOnly(Native(target), false);
        // An overwritten file that is already an item is finished here; going on to
        // AddExistingFile would report it as a duplicate.
        if (FindByPath(target)) return copied ? S_OK : ReportError(E_FAIL, 12, name);
        if (!copied) return ReportError(E_FAIL, 12, name);
      } else if (answer == win::IDCANCEL) {
        return E_ABORT;
      } else if (answer != win::IDNO) {
        return E_FAIL;
      }
    }
  }
  // The copy can take over read-only permissions from the template, which would keep the user from
  // editing the new file.
  win::SetReadOnly(Native(target), false);
  return AddExistingFile(target);
}

// Takes one item out of the project and, if asked, deletes its file. It leaves the dirty flag to
// its caller DeleteItem. The item is destroyed, so pointers to it are invalid after the call.
HRESULT CPythonProject::RemoveItemFromProject(VSITEMID id, bool delete_from_storage) {
  if (id == VSITEMID_NIL || id == VSITEMID_ROOT || id == VSITEMID_SELECTION) return E_INVALIDARG;
  CHierItem* item = nullptr;
  HRESULT hr = Lookup(id, &item);
  if (FAILED(hr)) return hr;
  if (item == root_.get()) return E_INVALIDARG;
  // Copied because the item, and its path with it, is gone by the time the file is deleted.
  std::u16string path = item->FullPath();
  // Sent first, while the item is still in the tree and its id can still be resolved by whoever is
  // told.
  NotifyItemDeleted(item);
  IndexRemove(item);
  // RemoveChild only unlinks the item, so it has to be deleted by hand afterwards.
  item->Parent()->RemoveChild(item);
  delete item;
  if (delete_from_storage) {
    std::error_code ec;
    // A file that is already missing is no error: remove then returns false with ec clear, and the
    // call succeeds.
    if (!fs::remove(Native(path), ec) && ec) return FromErrno(ec.value());
  }
  return S_OK;
}

// Renames the file on disk first and updates the project only if that worked, so a failed rename
// leaves the tree and the index as they were. The file stays in its folder, as only the name part
// is replaced.
HRESULT CPythonProject::RenameFileItem(CHierItem* item, std::u16string_view requested) {
  if (!IsProjectFileEditable()) return OLE_E_PROMPTSAVECANCELLED;
  std::u16string name(TrimBlanks(requested));
  if (name.empty() || !IsValidItemName(name)) return ReportError(E_FAIL, 10, name);
  // An exact comparison, so a change of case alone still goes through as a rename.
  if (name == item->FileName()) return S_OK;
  // A copy, since SetPath replaces the item's path and the renamed event needs the old one.
  std::u16string old_path = item->FullPath();
  std::u16string new_path = DriveAndDirectory(old_path) + name;
  // Only a rename onto the same file (a case change where names fold) may find the
  // target present; anything else there would be overwritten.
  std::error_code ec;
  // Where names fold, renaming Main.py to main.py finds the target present, but equivalent shows
  // that it is the same file, so the rename is let through.
  bool same_file = fs::exists(Native(new_path), ec) && fs::equivalent(Native(old_path), Native(new_path), ec);
  CHierItem* other = FindByPath(new_path);
  // The index is asked as well as the disk, because an item can hold a path whose file does not
  // exist.
  if ((win::FileExists(Native(new_path)) && !same_file) || (other && other != item))
    return ReportError(E_FAIL, 38, new_path);
  NotifyPropertyChanged(item, VSHPROPID_Caption);
  fs::rename(Native(old_path), Native(new_path), ec);
  if (ec) return ReportError(E_FAIL, 37, name);
  // The order matters: the item leaves the index and the tree under its old path, gets the new
  // one, and then enters both again. Changing the path first would leave the index with a key into
  // a replaced string.
  IndexRemove(item);
  root_->RemoveChild(item);
  item->SetPath(new_path);
  root_->AddChild(item);
  IndexAdd(item);
  // The extension may have changed with the name, and the icon with it.
  NotifyPropertyChanged(item, VSHPROPID_IconIndex);
  NotifyPropertyChanged(item, VSHPROPID_StateIconIndex);
  SetDirty(true);
  CAutomationEvents::FireItem(kEventRenamed, this, item, old_path);
  return S_OK;
}

// Gives the project file a new name in the same folder. It copies the file and does not move it,
// so the old one stays on disk. Members change only after the copy has succeeded, so a failure
// leaves the project under its old name.
HRESULT CPythonProject::RenameProject(std::u16string_view requested) {
  std::u16string name(TrimBlanks(requested));
  if (name.empty()) return ReportError(E_FAIL, 39);
  if (name[0] == u'.') return ReportError(E_FAIL, 40, name);
  std::u16string ext = FileExtension(name);
  // Another extension is kept as part of the name: app and app.txt become app.pythonproj and
  // app.txt.pythonproj, while app.PYTHONPROJ is left as it is.
  if (ext.empty() || !EqualsIgnoreCase(ext, u".pythonproj")) name += u".pythonproj";
  if (!IsValidItemName(name)) return ReportError(E_FAIL, 10, name);
  if (name == kx::FileName(file_)) return S_OK;
  // The name is appended directly, so folder_ has to end with a separator.
  std::u16string new_path = folder_ + name;
  std::error_code ec;
  fs::copy_file(Native(file_), Native(new_path), fs::copy_options::overwrite_existing, ec);
  if (ec) return ReportError(FromErrno(ec.value()), 42, new_path, AnsiToWide(ec.message()));
  std::u16string old_path = file_;
  root_->SetPath(new_path);
  root_->SetCaption(FileStem(new_path));
  file_ = new_path;
  NotifyPropertyChanged(root_.get(), VSHPROPID_Caption);
  CAutomationEvents::FireProject(kEventRenamed, this, old_path);
  return S_OK;
}

// ---- IVsProject3 -----------------------------------------------------------------

HRESULT CPythonProject::IsDocumentInProject(LPCOLESTR doc, BOOL* found, VSDOCINPROJECT* priority, VSITEMID* itemid) {
  // The outputs are optional and start out as not found. A document that is not in the project is
  // a normal answer: S_OK with found set to FALSE.
  if (found) *found = FALSE;
  if (priority) *priority = 0;
  if (itemid) *itemid = VSITEMID_NIL;
  if (!root_) return E_UNEXPECTED;
  if (!doc) return E_INVALIDARG;
  std::u16string_view path = com::OleStrView(doc);
  VSITEMID id = VSITEMID_NIL;
  // The project file is not in the item index and is matched on its own, as the root.
  if (PathsEqual(path, file_)) {
    id = VSITEMID_ROOT;
  } else if (CHierItem* item = FindByPath(path); item && item->IsShown()) {
    id = item->Id();
  }
  if (id == VSITEMID_NIL) return S_OK;
  if (found) *found = TRUE;
  if (priority) *priority = DP_Standard;
  if (itemid) *itemid = id;
  return S_OK;
}

HRESULT CPythonProject::GetMkDocument(VSITEMID itemid, BSTR* doc) {
  if (!doc) return E_POINTER;
  *doc = nullptr;
  if (!root_) return E_UNEXPECTED;
  CHierItem* item = nullptr;
  HRESULT hr = Lookup(itemid, &item);
  if (FAILED(hr)) return hr;
  if (!item->IsFileLike()) {
    *doc = com::AllocBstr(u"not a file");
    return E_FAIL;
  }
  *doc = com::AllocBstr(item->FullPath());
  return *doc ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPythonProject::OpenItem(VSITEMID itemid, REFGUID, IUnknown*, IUnknown** frame) {
  if (frame) *frame = nullptr;
  if (!root_) return E_UNEXPECTED;
  CHierItem* item = nullptr;
  HRESULT hr = Lookup(itemid, &item);
  if (FAILED(hr)) return hr;
  if (!item->IsFile()) return E_UNEXPECTED;
  return E_NOTIMPL;  // opening documents is the editor's; this environment has no open-document service yet
}

HRESULT CPythonProject::GetItemContext(VSITEMID, IServiceProvider** sp) {
  if (sp) *sp = nullptr;
  // Success with a null provider tells the shell that the item has no services of its own to
  // offer.
  return root_ ? S_OK : E_UNEXPECTED;
}

// Counts up from 1 until a name is free on disk: with File1.py present, the root File and
// extension .py give File2.py. The extension is appended as given, so it must bring its own dot.
// Nothing is created, so the name is free only at the time of the call.
HRESULT CPythonProject::GenerateUniqueItemName(VSITEMID, LPCOLESTR pext, LPCOLESTR proot, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!root_) return E_UNEXPECTED;
  std::u16string ext(com::OleStrView(pext));
  std::u16string root = proot && *proot ? std::u16string(com::OleStrView(proot)) : std::u16string(u"File");
  // Refuses names that are too long before the search starts: File and .py give 4 + 3 + 10 = 17,
  // well under the limit of 260.
  if (root.size() + ext.size() + 10 >= 260) return E_INVALIDARG;
  for (unsigned i = 1;; ++i) {
    std::u16string candidate = root + AnsiToWide(std::to_string(i)) + ext;
    fs::path p = Native(JoinPath(folder_, candidate));
    if (!win::FileExists(p) || win::IsDirectory(p)) {
      *out = com::AllocBstr(candidate);
      return *out ? S_OK : E_OUTOFMEMORY;
    }
  }
}

HRESULT CPythonProject::AddItem(VSITEMID, VSADDITEMOPERATION op, LPCOLESTR name, ULONG count, LPCOLESTR files[],
                                void*, VSADDRESULT* result) {
  if (!root_) return E_UNEXPECTED;
  VSADDRESULT local = ADDRESULT_Success;
  // Falls back to a local when the caller passes no result, so the code below can write it without
  // null checks.
  VSADDRESULT& res = result ? *result : local;
  res = ADDRESULT_Success;
  switch (op) {
    case VSADDITEMOP_OPENFILE: {
      if (count == 0) return S_OK;
      if (!files) return E_INVALIDARG;
      HRESULT hr = S_OK;
      for (ULONG i = 0; i < count; ++i) {
        hr = files[i] ? AddExistingFile(std::u16string(com::OleStrView(files[i]))) : E_INVALIDARG;
        if (SUCCEEDED(hr)) SetDirty(true);
      }
      if (IsCancel(hr)) {
        res = ADDRESULT_Cancel;
        return S_OK;
      }
      if (FAILED(hr)) {
        res = ADDRESULT_Failure;
        return hr;
      }
      return S_OK;
    }
    // The first entry of files is the template and name is the new item's file name; further
    // entries are not used.
    case VSADDITEMOP_CLONEFILE: {
      if (count == 0 || !files || !files[0] || !name) {
        res = ADDRESULT_Failure;
        return E_INVALIDARG;
      }
      HRESULT hr = AddNewItem(std::u16string(com::OleStrView(files[0])), std::u16string(com::OleStrView(name)));
      if (IsCancel(hr)) {
        res = ADDRESULT_Cancel;
        return S_OK;
      }
      SetDirty(true);
      if (FAILED(hr)) res = ADDRESULT_Failure;
      return hr;
    }
    case VSADDITEMOP_RUNWIZARD: return E_NOTIMPL;
    default: res = ADDRESULT_Failure; return E_INVALIDARG;
  }
}

HRESULT CPythonProject::RemoveItem(DWORD, VSITEMID itemid, BOOL* result) {
  if (result) *result = FALSE;
  if (!root_) return E_UNEXPECTED;
  // The root is refused here because DeleteItem answers it by closing the whole project.
  if (itemid == VSITEMID_NIL || itemid == VSITEMID_ROOT) return E_UNEXPECTED;
  // Removes the item from the project only; its file stays on disk.
  HRESULT hr = DeleteItem(DELITEMOP_RemoveFromProject, itemid);
  if (SUCCEEDED(hr) && result) *result = TRUE;
  return hr;
}

HRESULT CPythonProject::ReopenItem(VSITEMID itemid, REFGUID, LPCOLESTR, REFGUID view, IUnknown* docData,
                                   IUnknown** frame) {
  return OpenItem(itemid, view, docData, frame);
}

// Accepts the transfer if the new document is an item of the project; nothing is moved or changed.
HRESULT CPythonProject::TransferItem(LPCOLESTR, LPCOLESTR newDoc, IUnknown*) {
  if (!root_) return E_UNEXPECTED;
  if (!newDoc || !FindByPath(com::OleStrView(newDoc))) return E_FAIL;
  return S_OK;  // no running-document table holds documents here yet
}

// ---- IVsPersistHierarchyItem -------------------------------------------------------

HRESULT CPythonProject::IsItemDirty(VSITEMID, IUnknown* docData, BOOL* dirty) {
  if (!dirty) return E_POINTER;
  *dirty = FALSE;
  com::ComPtr<IVsPersistDocData> data;
  // The project keeps no dirty state for documents, so the question goes to the document's own
  // data; an object without that interface is refused.
  if (!docData || FAILED(docData->QueryInterface(KX_IID_PPV_ARGS(data.Put())))) return E_INVALIDARG;
  return data->IsDocDataDirty(dirty);
}

// Saves a document through the document's own object, then follows a change of name so that the
// item keeps pointing at the saved file. The document may pick the new name itself in SaveDocData,
// or the caller gives it as the silent name.
HRESULT CPythonProject::SaveItem(DWORD flags, LPCOLESTR silentName, VSITEMID itemid, IUnknown* docData,
                                 BOOL* canceled) {
  if (canceled) *canceled = FALSE;
  if (itemid == VSITEMID_ROOT || itemid == VSITEMID_SELECTION) return E_INVALIDARG;
  CHierItem* item = nullptr;
  if (FAILED(Lookup(itemid, &item))) return E_INVALIDARG;
  if (!docData) return OLE_E_NOTRUNNING;
  std::u16string new_name;
  BOOL was_canceled = FALSE;
  HRESULT hr;
  if (flags & 2) {
    // Save as: this environment's UI shell has no save dialog, so the document's own
    // file persistence writes the silent name.
    com::ComPtr<IPersistFileFormat> persist;
    hr = docData->QueryInterface(KX_IID_PPV_ARGS(persist.Put()));
    if (FAILED(hr)) return hr;
    hr = persist->Save(silentName, TRUE, 0);
    if (SUCCEEDED(hr) && silentName) new_name = com::OleStrView(silentName);
  } else {
    com::ComPtr<IVsPersistDocData> data;
    hr = docData->QueryInterface(KX_IID_PPV_ARGS(data.Put()));
    if (FAILED(hr)) return hr;
    BSTR renamed = nullptr;
    hr = data->SaveDocData(flags, &renamed, &was_canceled);
    new_name = com::OleStrView(renamed);
    SysFreeString(renamed);
  }
  if (canceled) *canceled = was_canceled;
  // The item is touched only after a completed save under a different name; a failed or cancelled
  // save leaves its path alone.
  if (SUCCEEDED(hr) && !was_canceled && !new_name.empty() && new_name != item->FullPath()) {
    IndexRemove(item);
    // Normalized as in AddExistingFile, so that later lookups by path find the item. It is out of
    // the index at this point, as the change of path requires.
    item->SetPath(NormalizePath(new_name));
    IndexAdd(item);
    NotifyPropertyChanged(item, VSHPROPID_Caption);
  }
  return hr;
}

// ---- IVsHierarchyDeleteHandler ---------------------------------------------------

HRESULT CPythonProject::QueryDeleteItem(DWORD op, VSITEMID itemid, BOOL* can) {
  if (!can) return E_POINTER;
  *can = FALSE;
  // Only removal from the project is answered with TRUE, so the shell is not offered deletion from
  // disk, although DeleteItem accepts that operation.
  if (itemid == VSITEMID_SELECTION) return E_INVALIDARG;
  *can = op == DELITEMOP_RemoveFromProject ? TRUE : FALSE;
  return S_OK;
}

HRESULT CPythonProject::DeleteItem(DWORD op, VSITEMID itemid) {
  if (!root_) return E_UNEXPECTED;
  // Deleting the root means closing the project, which is the solution's job; op is not looked at
  // in this case.
  if (itemid == VSITEMID_ROOT) {
    auto solution = Service<IVsSolution>(SID_SVsSolution);
    if (!solution) return E_UNEXPECTED;
    return solution->CloseSolutionElement(0, static_cast<IVsHierarchy*>(this), 0);
  }
  if (op != DELITEMOP_DeleteFromStorage && op != DELITEMOP_RemoveFromProject) return E_ABORT;
  HRESULT hr = RemoveItemFromProject(itemid, op == DELITEMOP_DeleteFromStorage);
  if (SUCCEEDED(hr)) SetDirty(true);
  return hr;
}

}  // namespace kx::project
