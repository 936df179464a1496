#pragma once
// The environment's hierarchy contracts: the tree of items a project shows, its
// events, deletion and per-item saving (just the members the project system uses).
// Interface ids the documents do not fix are ours.
#include "platform/com/dispatch.h"
#include "platform/vsip/command_target.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/vsip/service_provider.h"

using VSITEMID = DWORD;
inline constexpr VSITEMID VSITEMID_NIL = static_cast<VSITEMID>(-1);
inline constexpr VSITEMID VSITEMID_ROOT = static_cast<VSITEMID>(-2);
inline constexpr VSITEMID VSITEMID_SELECTION = static_cast<VSITEMID>(-3);

using VSHPROPID = LONG;
// Item properties answered by GetProperty / SetProperty.
inline constexpr VSHPROPID VSHPROPID_Parent = -1000;
inline constexpr VSHPROPID VSHPROPID_FirstChild = -1001;
inline constexpr VSHPROPID VSHPROPID_NextSibling = -1002;
inline constexpr VSHPROPID VSHPROPID_Root = -1003;
inline constexpr VSHPROPID VSHPROPID_TypeGuid = -1004;
inline constexpr VSHPROPID VSHPROPID_SaveName = -2002;
inline constexpr VSHPROPID VSHPROPID_Caption = -2003;
inline constexpr VSHPROPID VSHPROPID_IconImgList = -2004;
inline constexpr VSHPROPID VSHPROPID_IconIndex = -2005;
inline constexpr VSHPROPID VSHPROPID_Expandable = -2006;
inline constexpr VSHPROPID VSHPROPID_ExpandByDefault = -2011;
inline constexpr VSHPROPID VSHPROPID_Name = -2012;
inline constexpr VSHPROPID VSHPROPID_OpenFolderIconIndex = -2015;
inline constexpr VSHPROPID VSHPROPID_CmdUIGuid = -2016;
inline constexpr VSHPROPID VSHPROPID_SelContainer = -2017;
inline constexpr VSHPROPID VSHPROPID_BrowseObject = -2018;
inline constexpr VSHPROPID VSHPROPID_AltHierarchy = -2019;
inline constexpr VSHPROPID VSHPROPID_AltItemid = -2020;
inline constexpr VSHPROPID VSHPROPID_ProjectDir = -2021;
inline constexpr VSHPROPID VSHPROPID_SortPriority = -2022;
inline constexpr VSHPROPID VSHPROPID_EditLabel = -2026;
inline constexpr VSHPROPID VSHPROPID_ExtObject = -2027;
inline constexpr VSHPROPID VSHPROPID_StateIconIndex = -2029;
inline constexpr VSHPROPID VSHPROPID_TypeName = -2030;
inline constexpr VSHPROPID VSHPROPID_ReloadableProjectFile = -2032;
inline constexpr VSHPROPID VSHPROPID_HandlesOwnReload = -2033;
inline constexpr VSHPROPID VSHPROPID_StartupServices = -2036;
inline constexpr VSHPROPID VSHPROPID_ParentHierarchy = -2038;
inline constexpr VSHPROPID VSHPROPID_ProjectIDGuid = -2040;  // further interface of the project object
inline constexpr VSHPROPID VSHPROPID_IsHiddenItem = -2043;
inline constexpr VSHPROPID VSHPROPID_CanBuildFromMemory = -2055;

struct IVsHierarchyEvents : IUnknown {
  KX_INTERFACE_ID("9DC4A99E-5E67-4C8A-83B7-11B6E263CD6E", IUnknown);
  virtual HRESULT OnItemAdded(VSITEMID itemidParent, VSITEMID itemidSiblingPrev, VSITEMID itemidAdded) = 0;
  virtual HRESULT OnItemsAppended(VSITEMID itemidParent) = 0;
  virtual HRESULT OnItemDeleted(VSITEMID itemid) = 0;
  virtual HRESULT OnPropertyChanged(VSITEMID itemid, VSHPROPID propid, DWORD flags) = 0;
  virtual HRESULT OnInvalidateItems(VSITEMID itemidParent) = 0;
  virtual HRESULT OnInvalidateIcon(void* hicon) = 0;
};

struct IVsHierarchy : IUnknown {
  KX_INTERFACE_ID("D3574443-8205-473D-827C-BFF0AB59197D", IUnknown);
  virtual HRESULT SetSite(IServiceProvider* psp) = 0;
  virtual HRESULT GetSite(IServiceProvider** ppsp) = 0;
  virtual HRESULT QueryClose(BOOL* pfCanClose) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetGuidProperty(VSITEMID itemid, VSHPROPID propid, GUID* pguid) = 0;
  virtual HRESULT SetGuidProperty(VSITEMID itemid, VSHPROPID propid, REFGUID rguid) = 0;
  virtual HRESULT GetProperty(VSITEMID itemid, VSHPROPID propid, VARIANT* pvar) = 0;
  virtual HRESULT SetProperty(VSITEMID itemid, VSHPROPID propid, VARIANT var) = 0;
  virtual HRESULT GetNestedHierarchy(VSITEMID itemid, REFIID iidHierarchyNested, void** ppHierarchyNested,
                                     VSITEMID* pitemidNested) = 0;
  virtual HRESULT GetCanonicalName(VSITEMID itemid, BSTR* pbstrName) = 0;
  virtual HRESULT ParseCanonicalName(LPCOLESTR pszName, VSITEMID* pitemid) = 0;
  virtual HRESULT Unused0() = 0;
  virtual HRESULT AdviseHierarchyEvents(IVsHierarchyEvents* pEventSink, DWORD* pdwCookie) = 0;
  virtual HRESULT UnadviseHierarchyEvents(DWORD dwCookie) = 0;
  virtual HRESULT Unused1() = 0;
  virtual HRESULT Unused2() = 0;
  virtual HRESULT Unused3() = 0;
  virtual HRESULT Unused4() = 0;
};

// Deletion of items: remove from the project (2) or delete from storage (1).
inline constexpr DWORD DELITEMOP_DeleteFromStorage = 1;
inline constexpr DWORD DELITEMOP_RemoveFromProject = 2;

struct IVsHierarchyDeleteHandler : IUnknown {
  KX_INTERFACE_ID("4A97DBE0-0FF7-4E3D-8FB3-73CBDD2410ED", IUnknown);
  virtual HRESULT QueryDeleteItem(DWORD dwDelItemOp, VSITEMID itemid, BOOL* pfCanDelete) = 0;
  virtual HRESULT DeleteItem(DWORD dwDelItemOp, VSITEMID itemid) = 0;
};

// The hierarchy as the solution explorer drives it: commands on its items.
struct IVsUIHierarchy : IVsHierarchy {
  KX_INTERFACE_ID("BC0B4C8E-A7B6-4F1A-A85A-25A98830B75A", IVsHierarchy);
  virtual HRESULT QueryStatusCommand(VSITEMID itemid, const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[],
                                     OLECMDTEXT* pCmdText) = 0;
  virtual HRESULT ExecCommand(VSITEMID itemid, const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt,
                              VARIANT* pvaIn, VARIANT* pvaOut) = 0;
};

// Command sets of the hierarchy window and of the standard commands.
inline constexpr GUID GUID_VsUIHierarchyWindowCmds = ::kx::com::Guid("60481700-078B-11D1-AAF8-00A0C9055A90");
inline constexpr GUID GUID_VSStandardCommandSet97 = ::kx::com::Guid("5EFC7975-14BC-11CF-9B2B-00AA00573819");

// A document's data as an editor holds it: dirty state and saving.
struct IVsPersistDocData : IUnknown {
  KX_INTERFACE_ID("D5D49C61-1C0B-4EA1-9ADB-A79FB1DBC7B5", IUnknown);
  virtual HRESULT IsDocDataDirty(BOOL* pfDirty) = 0;
  // Saves with the environment's save flags; *pbstrMkDocumentNew is the new name when
  // the document was saved under another one (caller frees), else null.
  virtual HRESULT SaveDocData(DWORD dwSave, BSTR* pbstrMkDocumentNew, BOOL* pfSaveCanceled) = 0;
  virtual HRESULT SetUntitledDocPath(LPCOLESTR pszDocDataPath) = 0;
};

// Saving one item's document through its hierarchy.
struct IVsPersistHierarchyItem : IUnknown {
  KX_INTERFACE_ID("CE7E4723-6E45-424E-B61B-2447E7664526", IUnknown);
  virtual HRESULT IsItemDirty(VSITEMID itemid, IUnknown* punkDocData, BOOL* pfDirty) = 0;
  virtual HRESULT SaveItem(DWORD dwSave, LPCOLESTR pszSilentSaveAsName, VSITEMID itemid, IUnknown* punkDocData,
                           BOOL* pfCanceled) = 0;
};
