#pragma once
// The object browser's contracts: the object manager that libraries register with,
// library managers, libraries, their lists, and what go-to-source needs of the
// environment (open documents, code windows, text views); also the solution's
// project events the library follows. Interface ids the documents do not fix are ours.
#include "platform/com/unknown.h"
#include "platform/vsip/code_window.h"
#include "platform/vsip/hierarchy.h"
#include "platform/vsip/open_document.h"
#include "platform/vsip/text_lines.h"
#include "platform/vsip/ui_shell.h"

// List types.
inline constexpr DWORD LLT_CLASSES = 2;
inline constexpr DWORD LLT_PACKAGE = 4;  // files
inline constexpr DWORD LLT_MEMBERS = 8;
inline constexpr DWORD LLT_PROJECTS = 16;

// Categories of GetSupportedCategoryFields / GetCategoryField.
inline constexpr DWORD LC_MEMBERTYPE = 1;
inline constexpr DWORD LC_CLASSTYPE = 3;
inline constexpr DWORD LC_LISTTYPE = 6;
inline constexpr DWORD LC_VISIBILITY = 7;

// Flags of GetList.
inline constexpr DWORD LLF_USESEARCHFILTER = 0x20;
inline constexpr DWORD LLF_DONTUPDATELIST = 0x08;

inline constexpr DWORD GS_ANY = 1;  // go-to-source type: the definition

inline constexpr ULONG kNoIndex = static_cast<ULONG>(-1);

struct IVsObjectManager : IUnknown {
  KX_INTERFACE_ID("01E95D2E-2D20-4662-9DE7-4C1C35524261", IUnknown);
  virtual HRESULT RegisterLibMgr(REFGUID clsid, IUnknown* manager, DWORD* cookie) = 0;
  virtual HRESULT UnregisterLibMgr(DWORD cookie) = 0;
};
inline constexpr GUID SID_SVsObjectManager = ::kx::com::Guid("01E95D2E-2D20-4662-9DE7-4C1C35524260");

// One change of a list since its last read.
struct VSTREELISTITEMCHANGE {
  ULONG grfChange;  // mask: 1 added, 2 removed, 12 changed, 0xFFFF everything
  ULONG index;      // -1: the whole list
};

struct VSTREEDISPLAYDATA {
  void* hImageList;
  USHORT image;
  USHORT selectedImage;
  ULONG state;
};

// Text, check state and children of a flat list (the library's project list).
struct IVsLiteTreeList : IUnknown {
  KX_INTERFACE_ID("8F66D26F-CC1E-4F4C-A37C-EE1A1A5A2F8B", IUnknown);
  virtual HRESULT GetFlags(DWORD* flags) = 0;
  virtual HRESULT GetItemCount(ULONG* count) = 0;
  virtual HRESULT GetExpandedList(ULONG index, BOOL* canRecurse, IVsLiteTreeList** list) = 0;
  virtual HRESULT LocateExpandedList(IVsLiteTreeList* child, ULONG* index) = 0;
  virtual HRESULT OnClose(DWORD* action) = 0;
  virtual HRESULT GetText(ULONG index, DWORD textOptions, BSTR* text) = 0;
  virtual HRESULT GetTipText(ULONG index, DWORD tipOptions, BSTR* text) = 0;
  virtual HRESULT GetExpandable(ULONG index, BOOL* expandable) = 0;
  virtual HRESULT GetDisplayData(ULONG index, VSTREEDISPLAYDATA* data) = 0;
  virtual HRESULT UpdateCounter(ULONG* counter, ULONG* changeMask) = 0;
  // With changes null: *count is the number of changes since the last read.
  virtual HRESULT GetListChanges(ULONG* count, VSTREELISTITEMCHANGE* changes) = 0;
  virtual HRESULT ToggleState(ULONG index, DWORD* refresh) = 0;
};

// What the browser shows as a node's description.
struct IVsObjectBrowserDescription : IUnknown {
  KX_INTERFACE_ID("A2E1B0F2-4D60-4B0C-8C77-7F2A8D3C5E11", IUnknown);
  virtual HRESULT ClearDescriptionText() = 0;
  virtual HRESULT AddDescriptionText(LPCOLESTR text, DWORD section) = 0;
};
inline constexpr DWORD OBDS_MISC = 0;
inline constexpr DWORD OBDS_NAME = 1;

// Where a node is, as the browser remembers it.
struct VSOBNAVIGATIONINFO {
  GUID library;
  BSTR project;  // owned by whoever filled it
  ULONG listType;
  BSTR name;
};

struct IVsObjectList : IUnknown {
  KX_INTERFACE_ID("6B1E3FB0-8E3F-4C4F-A3A1-4F5C6D7E8F90", IUnknown);
  virtual HRESULT GetFlags(DWORD* flags) = 0;
  virtual HRESULT GetItemCount(ULONG* count) = 0;
  virtual HRESULT GetExpandedList(ULONG index, BOOL* canRecurse, IVsLiteTreeList** list) = 0;
  virtual HRESULT LocateExpandedList(IVsLiteTreeList* child, ULONG* index) = 0;
  virtual HRESULT OnClose(DWORD* action) = 0;
  virtual HRESULT GetText(ULONG index, DWORD textOptions, BSTR* text) = 0;
  virtual HRESULT GetTipText(ULONG index, DWORD tipOptions, BSTR* text) = 0;
  virtual HRESULT GetExpandable(ULONG index, BOOL* expandable) = 0;
  virtual HRESULT GetDisplayData(ULONG index, VSTREEDISPLAYDATA* data) = 0;
  virtual HRESULT UpdateCounter(ULONG* counter, ULONG* changeMask) = 0;
  virtual HRESULT GetListChanges(ULONG* count, VSTREELISTITEMCHANGE* changes) = 0;
  virtual HRESULT ToggleState(ULONG index, DWORD* refresh) = 0;
  virtual HRESULT GetCapabilities(DWORD* caps) = 0;
  // A null *list with S_OK: the node has no list of that type.
  virtual HRESULT GetList(ULONG index, DWORD listType, DWORD flags, IVsObjectList** list) = 0;
  virtual HRESULT GetCategoryField(ULONG index, DWORD category, DWORD* field) = 0;
  virtual HRESULT GetNavigationInfo(ULONG index, VSOBNAVIGATIONINFO* info) = 0;
  virtual HRESULT LocateNavigationInfo(const VSOBNAVIGATIONINFO* info, ULONG* index, BOOL* exact) = 0;
  virtual HRESULT GetBrowseObject(ULONG index, IDispatch** object) = 0;
  virtual HRESULT CountSourceItems(ULONG index, IVsHierarchy** hierarchy, VSITEMID* item, ULONG* count) = 0;
  virtual HRESULT CanGoToSource(ULONG index, DWORD sourceType, BOOL* can) = 0;
  virtual HRESULT GoToSource(ULONG index, DWORD sourceType) = 0;
  virtual HRESULT FillDescription(ULONG index, DWORD options, IVsObjectBrowserDescription* description) = 0;
  // The node's name and its stored 0-based line.
  virtual HRESULT GetSourceContext(ULONG index, BSTR* text, ULONG* line) = 0;
};

struct IVsLibrary : IUnknown {
  KX_INTERFACE_ID("7D9C5E0A-5B3E-4E8F-9A3B-2C1D0E9F8A71", IUnknown);
  virtual HRESULT GetSupportedCategoryFields(DWORD category, DWORD* fields) = 0;
  virtual HRESULT GetList(DWORD listType, DWORD flags, const void* searchCriteria, IVsObjectList** list) = 0;
  virtual HRESULT GetLibList(DWORD persistType, IVsLiteTreeList** list) = 0;
  virtual HRESULT GetLibFlags(DWORD* flags) = 0;
  virtual HRESULT UpdateCounter(ULONG* counter) = 0;
  virtual HRESULT GetGuid(GUID* guid) = 0;
  virtual HRESULT GetSeparatorString(BSTR* separator) = 0;
  virtual HRESULT LoadState() = 0;
  virtual HRESULT SaveState() = 0;
  virtual HRESULT GetBrowseContainersForHierarchy() = 0;
  virtual HRESULT AddBrowseContainer() = 0;
  virtual HRESULT RemoveBrowseContainer() = 0;
};

struct IVsLibraryMgr : IUnknown {
  KX_INTERFACE_ID("3E1B2C4D-5A6F-4B7C-8D9E-0F1A2B3C4D5E", IUnknown);
  virtual HRESULT GetCount(ULONG* count) = 0;
  virtual HRESULT GetLibraryAt(ULONG index, IVsLibrary** library) = 0;
  virtual HRESULT GetNameAt(ULONG index, BSTR* name) = 0;
  virtual HRESULT ToggleCheckAt(ULONG index) = 0;
  virtual HRESULT GetCheckAt(ULONG index, DWORD* state) = 0;
  virtual HRESULT SetLibraryGroupEnabled(DWORD group, BOOL enabled) = 0;
};

// ---- the solution's project events --------------------------------------------------

struct IVsSolutionEvents : IUnknown {
  KX_INTERFACE_ID("A8516B56-7421-4DBD-AB87-57AF7A2E85DE", IUnknown);
  virtual HRESULT OnAfterOpenProject(IVsHierarchy* hierarchy, BOOL added) = 0;
  virtual HRESULT OnQueryCloseProject(IVsHierarchy* hierarchy, BOOL removing, BOOL* cancel) = 0;
  virtual HRESULT OnBeforeCloseProject(IVsHierarchy* hierarchy, BOOL removed) = 0;
  virtual HRESULT OnAfterLoadProject(IVsHierarchy* stub, IVsHierarchy* real) = 0;
  virtual HRESULT OnQueryUnloadProject(IVsHierarchy* hierarchy, BOOL* cancel) = 0;
  virtual HRESULT OnBeforeUnloadProject(IVsHierarchy* real, IVsHierarchy* stub) = 0;
  virtual HRESULT OnAfterOpenSolution(IUnknown* reserved, BOOL newSolution) = 0;
  virtual HRESULT OnQueryCloseSolution(IUnknown* reserved, BOOL* cancel) = 0;
  virtual HRESULT OnBeforeCloseSolution(IUnknown* reserved) = 0;
  virtual HRESULT OnAfterCloseSolution(IUnknown* reserved) = 0;
};

// The solution service's event registration (asked of the solution service).
struct IVsSolutionEventSource : IUnknown {
  KX_INTERFACE_ID("A8516B56-7421-4DBD-AB87-57AF7A2E85DF", IUnknown);
  virtual HRESULT AdviseSolutionEvents(IVsSolutionEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT UnadviseSolutionEvents(DWORD cookie) = 0;
};

// ---- go to source -----------------------------------------------------------------

// The editor contracts go to source uses: platform/vsip/code_window.h, open_document.h.
