#pragma once
// Clipboard and drag-and-drop of a project's file items: the drop target, the drop
// source, the clipboard helper's notices and the copy, cut and paste commands. A
// part of the project object (its interfaces are the project's), holding the
// items of a pending copy, cut or drag.
#include <vector>

#include "platform/vsip/clipboard.h"
#include "platform/vsip/command_target.h"

namespace kx::project {

class CPythonProject;

class CProjectClipboard final : public IVsHierarchyDropDataTarget,
                                public IVsHierarchyDropDataSource,
                                public IVsUIHierWinClipboardHelperEvents,
                                public IOleCommandTarget {
 public:
  explicit CProjectClipboard(CPythonProject* project) : project_(project) {}
  ~CProjectClipboard();
  // The interface pointer for one of the four interfaces, or null (no reference).
  void* Find(REFIID riid);

  // The project's identity and reference count.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IVsHierarchyDropDataTarget
  HRESULT DragEnter(IDataObject* data, DWORD keyState, VSITEMID itemid, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, VSITEMID itemid, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, VSITEMID itemid, DWORD* effect) override;
  // IVsHierarchyDropDataSource
  HRESULT GetDropInfo(DWORD* okEffects, IDataObject** data, IUnknown** dropSource) override;
  HRESULT OnDropNotify(BOOL dropped, DWORD effect) override;
  // IVsUIHierWinClipboardHelperEvents
  HRESULT OnPaste(BOOL wasCut, DWORD effect) override;
  HRESULT OnClear(BOOL wasCut) override;
  // IOleCommandTarget: copy, cut and paste of the standard command set
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD cmds[], OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD id, DWORD options, VARIANT* in, VARIANT* out) override;

  HRESULT Copy() { return ToClipboard(false); }
  HRESULT Cut() { return ToClipboard(true); }
  HRESULT Paste();
  bool PasteEnabled();
  // Adds what the data object offers; *format is the format used.
  HRESULT AddData(IDataObject* data, CLIPFORMAT* format);
  const std::vector<VSITEMID>& Pending() const { return pending_; }
  bool DragInProgress() const { return drag_; }

 private:
  HRESULT BuildDataObject(bool cut, IDataObject** data);
  HRESULT ToClipboard(bool cut);
  HRESULT AddByPath(const std::u16string& path);
  void SourceCleanUp(bool dropped, bool cut, bool moved);
  void DropPending();
  void Highlight(VSITEMID item, DWORD code);

  CPythonProject* project_;
  std::vector<VSITEMID> pending_;
  bool drag_ = false;
  DWORD drop_effect_ = DROPEFFECT_NONE;
  DWORD helper_cookie_ = 0;
};

// The registered numbers of the two project-item formats.
CLIPFORMAT RefProjectItemsFormat();
CLIPFORMAT StgProjectItemsFormat();

}  // namespace kx::project
