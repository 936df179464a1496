// Commands of the hierarchy window and the standard commands on the project's items.
#include "common/paths.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/vsip/web_browsing.h"
#include "project/model/project.h"
#include "project/model/project_clipboard.h"

namespace kx::project {

namespace {

// Answers which commands the project's items accept and carries them out. QueryStatusCommand and
// ExecCommand both turn the item id into a list of items through Selected, then branch on the
// command group: the hierarchy window's own commands or the standard set. Copy, cut and paste are
// passed on to the clipboard object, opening goes through OpenItem and browsing through the web
// browsing service. Both calls need an open project and return E_UNEXPECTED without one.
constexpr DWORD kCmdContextMenu = 1, kCmdDoubleClick = 2, kCmdEnter = 3, kCmdStartLabelEdit = 4,
                kCmdCommitLabelEdit = 5, kCmdCancelLabelEdit = 6;
constexpr DWORD kCmdAddNewItem = 220, kCmdAddExistingItem = 244, kCmdOpenWith = 199, kCmdOpen = 261,
                kCmdViewInBrowser = 334, kCmdBrowseWith = 336;

// Browser preview takes XML-like and web files only.
bool Previewable(std::u16string_view name) {
  std::u16string ext = FileExtension(name);
  if (ext.empty()) return false;
  // The extension still carries its dot, so page.html gives html here; the empty check above keeps
  // substr(1) in range.
  std::u16string_view e = std::u16string_view(ext).substr(1);
  // A leading x is enough, so xml, xsd and xslt pass without being listed.
  if (!e.empty() && (e[0] == u'x' || e[0] == u'X')) return true;
  return StartsWithIgnoreCase(e, u"htm") || e == u"wsdl" || e == u"uddi" || e == u"disco";
}

}  // namespace

// Ids that Lookup rejects are dropped, so the list can be shorter than the selection, or empty.
// The pointers are borrowed: removing an item from the project deletes it and leaves its pointer
// here dangling.
std::vector<CHierItem*> CPythonProject::Selected(VSITEMID itemid) const {
  std::vector<CHierItem*> items;
  auto add = [&](VSITEMID id) {
    CHierItem* item = nullptr;
    if (SUCCEEDED(Lookup(id, &item))) items.push_back(item);
  };
  if (itemid == VSITEMID_SELECTION)
    for (VSITEMID id : selection_) add(id);
  else
    add(itemid);
  return items;
}

// Returns a menu number, 0 meaning no menu: 1 for the project alone, 2 for files, 4 for the
// project together with files. Two files give 2, the project and a file give 4, and a file with an
// item of another kind gives 0.
int CPythonProject::ContextMenuFor(const std::vector<CHierItem*>& items) const {
  if (items.size() == 1) return items[0]->IsProject() ? 1 : items[0]->IsFile() ? 2 : 0;
  bool project = false, files = false, other = false;
  for (auto* i : items) {
    if (i->IsProject()) project = true;
    else if (i->IsFile()) files = true;
    else other = true;
  }
  if (other || items.empty()) return 0;
  if (project) return files ? 4 : 1;
  return 2;
}

HRESULT CPythonProject::QueryStatusCommand(VSITEMID itemid, const GUID* group, ULONG count, OLECMD cmds[],
                                           OLECMDTEXT*) {
  if (!IsOpen()) return E_UNEXPECTED;
  if (!group || !cmds || count == 0) return E_INVALIDARG;
  auto items = Selected(itemid);
  for (ULONG i = 0; i < count; ++i) {
    OLECMD& c = cmds[i];
    // Flags that are still 0 at the end of the loop body make the call return, so entries after
    // the first command not offered are left unfilled.
    c.cmdf = 0;
    if (*group == GUID_VsUIHierarchyWindowCmds) {
      if (c.cmdID >= kCmdContextMenu && c.cmdID <= kCmdCancelLabelEdit) c.cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
      // Skips the check at the end of the loop: an unknown window command reports zero flags, not
      // an error.
      continue;
    }
    if (*group != GUID_VSStandardCommandSet97) return OLECMDERR_E_UNKNOWNGROUP;
    // An empty list must not count as all files, or Open and the browser commands would be enabled
    // with nothing selected.
    bool all_files = !items.empty();
    for (auto* it : items) all_files = all_files && it->IsFile();
    switch (c.cmdID) {
      case kCmdViewInBrowser:
      case kCmdBrowseWith: {
        // A file that cannot be previewed leaves the command supported but disabled, whereas Open
        // on a non-file is reported as not supported.
        bool ok = all_files;
        for (auto* it : items) ok = ok && Previewable(it->FileName());
        c.cmdf = static_cast<DWORD>(OLECMDF_SUPPORTED) | (ok ? static_cast<DWORD>(OLECMDF_ENABLED) : 0u);
        break;
      }
      case kCmdAddNewItem:
      case kCmdAddExistingItem:
        c.cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
        break;
      case kCmdOpen:
      case kCmdOpenWith:
        if (all_files) c.cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
        break;
      case cmdidCopy:
      case cmdidCut:
      case cmdidPaste:
        Clipboard()->QueryStatus(group, 1, &c, nullptr);
        break;
      default:
        break;  // not offered here
    }
    if (c.cmdf == 0) return OLECMDERR_E_NOTSUPPORTED;
  }
  return S_OK;
}

HRESULT CPythonProject::ExecCommand(VSITEMID itemid, const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT*) {
  if (!IsOpen()) return E_UNEXPECTED;
  if (!group) return E_INVALIDARG;
  auto items = Selected(itemid);
  // A cancel by the user becomes success, so that the shell does not report the user's own choice
  // as an error.
  auto cancelled_ok = [](HRESULT hr) { return hr == E_ABORT || hr == OLE_E_PROMPTSAVECANCELLED ? S_OK : hr; };
  if (*group == GUID_VsUIHierarchyWindowCmds) {
    switch (id) {
      case kCmdDoubleClick:
      case kCmdEnter:
        for (auto* it : items)
          if (it->IsFile()) {
            HRESULT hr = cancelled_ok(OpenItem(it->Id(), GUID_NULL, nullptr, nullptr));
            if (FAILED(hr)) return hr;
          }
        return S_OK;
      case kCmdStartLabelEdit:
      case kCmdCommitLabelEdit:
      case kCmdCancelLabelEdit:
        return S_OK;  // renaming arrives as the edit-label property
      case kCmdContextMenu:
        // No menu is shown from here; the result tells whether the selection has one.
        return ContextMenuFor(items) ? S_OK : OLECMDERR_E_NOTSUPPORTED;
      default:
        return OLECMDERR_E_NOTSUPPORTED;
    }
  }
  if (*group != GUID_VSStandardCommandSet97) return OLECMDERR_E_UNKNOWNGROUP;
  switch (id) {
    case cmdidCopy:
    case cmdidCut:
    case cmdidPaste:
      return Clipboard()->Exec(group, id, 0, nullptr, nullptr);
    case kCmdViewInBrowser:
    case kCmdBrowseWith: {
      com::ComPtr<IVsWebBrowsingService> web = Service<IVsWebBrowsingService>(SID_SVsWebBrowsingService);
      if (!web) return E_NOTIMPL;
      for (auto* it : items) {
        if (!it->IsFile()) continue;
        IVsWindowFrame* frame = nullptr;
        HRESULT hr = web->Navigate(it->FullPath().c_str(), 0, &frame);
        // The frame is not needed, and releasing it before the result check means a failed call
        // cannot leak it.
        if (frame) frame->Release();
        // A cancel ends the loop here with S_OK, while in the loops around OpenItem it moves on to
        // the next item.
        if (FAILED(hr)) return cancelled_ok(hr);
      }
      return S_OK;
    }
    case kCmdOpen:
    case kCmdOpenWith:
      for (auto* it : items) {
        HRESULT hr = cancelled_ok(OpenItem(it->Id(), GUID_NULL, nullptr, nullptr));
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    default:
      return OLECMDERR_E_NOTSUPPORTED;
  }
}

}  // namespace kx::project
