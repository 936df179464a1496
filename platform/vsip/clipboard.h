#pragma once
// Clipboard and drag-and-drop of hierarchy items: data objects with their formats
// and global memory blocks, the system clipboard, the hierarchy drop target and
// source, the hierarchy-window clipboard helper, the selection monitor, the
// solution's project references and the solution explorer's item highlighting.
// Interface ids the documents do not fix are ours.
#include <cstddef>

#include "platform/com/data_object.h"
#include "platform/com/unknown.h"
#include "platform/vsip/hierarchy.h"

// ---- drop effects and drop contracts ---------------------------------------------

inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;

struct IVsHierarchyDropDataTarget : IUnknown {
  KX_INTERFACE_ID("2B4EDF12-B4AA-4F4D-AC21-BA2F4DD4D1E0", IUnknown);
  virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, VSITEMID itemid, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keyState, VSITEMID itemid, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keyState, VSITEMID itemid, DWORD* effect) = 0;
};

struct IVsHierarchyDropDataSource : IUnknown {
  KX_INTERFACE_ID("DE14F2B1-2D15-4FE4-A3F8-3D8E1C8E2D7A", IUnknown);
  virtual HRESULT GetDropInfo(DWORD* okEffects, IDataObject** data, IUnknown** dropSource) = 0;
  virtual HRESULT OnDropNotify(BOOL dropped, DWORD effect) = 0;
};

// ---- hierarchy-window clipboard helper -------------------------------------------

// What the helper tells the source hierarchy.
struct IVsUIHierWinClipboardHelperEvents : IUnknown {
  KX_INTERFACE_ID("C1E0C0E4-9F5C-4C7F-A3E9-6C2B0F8A1D21", IUnknown);
  virtual HRESULT OnPaste(BOOL wasCut, DWORD effect) = 0;
  virtual HRESULT OnClear(BOOL wasCut) = 0;
};

struct IVsUIHierWinClipboardHelper : IUnknown {
  KX_INTERFACE_ID("A7A1F9C8-5B8F-4A7D-B3E5-1D6C0E8F2A31", IUnknown);
  virtual HRESULT AdviseClipboardHelperEvents(IVsUIHierWinClipboardHelperEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT UnadviseClipboardHelperEvents(DWORD cookie) = 0;
  // The source put this data object on the clipboard by a copy or a cut.
  virtual HRESULT Copy(IDataObject* data) = 0;
  virtual HRESULT Cut(IDataObject* data) = 0;
  // A target pasted the clipboard's data with that effect.
  virtual HRESULT Paste(IDataObject* data, DWORD effect) = 0;
};
inline constexpr GUID SID_SVsUIHierWinClipboardHelper = ::kx::com::Guid("DF29D855-D0EC-4DA1-BCC3-42FA3A09B1CB");

// The system clipboard.
struct IKxClipboard : IUnknown {
  KX_INTERFACE_ID("6F1D2A94-3C8B-4E57-9A0E-5B7C3D2E1F40", IUnknown);
  // Replaces what the clipboard holds with the object's formats (null empties it).
  virtual HRESULT SetClipboard(IDataObject* data) = 0;
  // A data object over what the clipboard holds (always one; it may offer nothing).
  virtual HRESULT GetClipboard(IDataObject** data) = 0;
};
inline constexpr GUID SID_SKxClipboard = ::kx::com::Guid("6F1D2A94-3C8B-4E57-9A0E-5B7C3D2E1F41");

// ---- selection, project references, highlighting --------------------------------

struct IVsMultiItemSelect : IUnknown {
  KX_INTERFACE_ID("0E8DEC4E-5E73-4F7E-9D94-1D5E8FB5E0A1", IUnknown);
  virtual HRESULT GetSelectionInfo(ULONG* count, BOOL* singleHierarchy) = 0;
  // The first `count` selected items: hierarchy (AddRef'ed) and item id each.
  virtual HRESULT GetSelectedItems(ULONG count, IVsHierarchy** hierarchies, VSITEMID* items) = 0;
};

struct IVsMonitorSelection : IUnknown {
  KX_INTERFACE_ID("55AB9450-F9C7-4305-94E8-BEF12065338E", IUnknown);
  // One item: *hierarchy and *item, *multi null; several: *item is the selection id
  // (-3) and *multi lists them.
  virtual HRESULT GetCurrentSelection(IVsHierarchy** hierarchy, VSITEMID* item, IVsMultiItemSelect** multi) = 0;
  // What the hierarchy window selects from now on (count 0: nothing).
  virtual HRESULT SetCurrentSelection(ULONG count, IVsHierarchy* const* hierarchies, const VSITEMID* items) = 0;
};
inline constexpr GUID SID_SVsShellMonitorSelection = ::kx::com::Guid("55AB9450-F9C7-4305-94E8-BEF12065338D");

// The solution's names and references of projects and items.
struct IVsSolutionReferences : IUnknown {
  KX_INTERFACE_ID("A8B1E2C4-7D3F-4A5B-9C6E-0F1D2E3A4B5C", IUnknown);
  virtual HRESULT GetUniqueNameOfProject(IVsHierarchy* hierarchy, BSTR* name) = 0;
  virtual HRESULT GetProjrefOfItem(IVsHierarchy* hierarchy, VSITEMID item, BSTR* projref) = 0;
  // The hierarchy (AddRef'ed) and item a reference names; E_FAIL when none.
  virtual HRESULT GetItemOfProjref(LPCOLESTR projref, IVsHierarchy** hierarchy, VSITEMID* item) = 0;
};

// Expansion codes of the hierarchy window.
inline constexpr DWORD EXPF_CutHighlightItem = 10;
inline constexpr DWORD EXPF_AddCutHighlightItem = 11;
inline constexpr DWORD EXPF_UnCutHighlightItem = 12;
inline constexpr DWORD EXPF_ExpandParentsToShowItem = 0x40;

// The solution explorer's tree.
struct IVsUIHierarchyWindow : IUnknown {
  KX_INTERFACE_ID("A2DD88C9-D878-4323-95A3-77DAF258E5D1", IUnknown);
  virtual HRESULT ExpandItem(IVsHierarchy* hierarchy, VSITEMID item, DWORD code) = 0;
};
inline constexpr GUID GUID_SolutionExplorer = ::kx::com::Guid("3AE79031-E1BC-11D0-8F78-00A0C9110057");
inline constexpr GUID GUID_HierarchyWindowView = ::kx::com::Guid("A2DD88C9-D878-4323-95A3-77DAF258E5D0");

// The standard command set and its clipboard commands, as hierarchies receive them.
inline constexpr GUID guidVSStd97 = ::kx::com::Guid("5EFC7975-14BC-11CF-9B2B-00AA00573819");
inline constexpr DWORD cmdidCopy = 15;
inline constexpr DWORD cmdidCut = 16;
inline constexpr DWORD cmdidPaste = 26;

// The names of the project-item formats.
inline constexpr char16_t kCF_VSREFPROJECTITEMS[] = u"CF_VSREFPROJECTITEMS";
inline constexpr char16_t kCF_VSSTGPROJECTITEMS[] = u"CF_VSSTGPROJECTITEMS";

// The running-document table, as far as a move of items asks it: which hierarchy
// holds an open document.
struct IVsRunningDocumentTableLite : IUnknown {
  KX_INTERFACE_ID("A928AA21-EA77-47AC-8A07-355206C94BDE", IUnknown);
  // S_FALSE and a null holder when the document is not open.
  virtual HRESULT FindDocumentHolder(LPCOLESTR document, IVsHierarchy** holder) = 0;
};
inline constexpr GUID SID_SVsRunningDocumentTable = ::kx::com::Guid("A928AA21-EA77-47AC-8A07-355206C94BDD");
inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = static_cast<HRESULT>(0x800401D0);
