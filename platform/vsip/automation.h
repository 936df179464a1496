#pragma once
// The environment's automation object model as a project answers it: the project,
// its item collection and items, the collection of a package's projects, the root
// object, property collections, extenders and the automation-function brackets.
// Only the members the project system implements or forwards; dispatch ids and
// interface ids the documents do not fix are ours.
#include "platform/com/dispatch.h"
#include "platform/com/enum_variant.h"
#include "platform/vsip/clipboard.h"
#include "platform/vsip/service_provider.h"

// The environment's root automation object.
struct DTE : IDispatch {
  KX_INTERFACE_ID("04A72314-32E9-48E2-9B87-A63603454F3E", IDispatch);
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Version(BSTR* version) = 0;
};
inline constexpr GUID SID_SDTE = ::kx::com::Guid("0C539790-12E4-11CF-B661-00AA004CD6D8");

struct Project;
struct ProjectItem;
struct ProjectItems;
struct Projects;

// A property collection over an object's IDispatch (what the environment's service makes).
struct Properties : IDispatch {
  KX_INTERFACE_ID("4CC8CCF5-A926-4646-B17F-B4940CAED472", IDispatch);
  virtual HRESULT Item(VARIANT index, IDispatch** property) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;
};

// One property of a Properties collection.
struct Property : IDispatch {
  KX_INTERFACE_ID("7B988E06-2581-485E-9322-04881E0600D0", IDispatch);
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Value(VARIANT* value) = 0;
  virtual HRESULT put_Value(VARIANT value) = 0;
};

// Automation services: property collections and the brackets around an automation
// function that changes the environment's state.
struct IVsExtensibility : IUnknown {
  KX_INTERFACE_ID("3C536122-57B1-46DE-AB34-ACC524140094", IUnknown);
  virtual HRESULT GetProperties(IUnknown* pParent, IDispatch* pdispPropObj, Properties** ppProperties) = 0;
  virtual HRESULT EnterAutomationFunction() = 0;
  virtual HRESULT ExitAutomationFunction() = 0;
  // How many automation functions are open (0 outside of them).
  virtual HRESULT IsInAutomationFunction(LONG* depth) = 0;
};
inline constexpr GUID SID_SVsExtensibility = ::kx::com::Guid("3C536122-57B1-46DE-AB34-ACC524140093");

// Extenders: objects other packages attach to an extendable object by category.
struct ObjectExtenders : IUnknown {
  KX_INTERFACE_ID("8D0AA9CC-8465-42F3-AD6E-DFDE28CCC75E", IUnknown);
  virtual HRESULT GetExtender(BSTR catid, BSTR name, IUnknown* extendee, IDispatch** extender) = 0;
  // A VT_ARRAY | VT_VARIANT of the names (empty when there are none).
  virtual HRESULT GetExtenderNames(BSTR catid, IUnknown* extendee, VARIANT* names) = 0;
};
inline constexpr GUID SID_SObjectExtenders = ::kx::com::Guid("8D0AA9CC-8465-42F3-AD6E-DFDE28CCC75D");
// The extender category of Python projects.
inline constexpr GUID CATID_PythonProjectBrowseObject = ::kx::com::Guid("25A73E98-01F5-4CF5-B734-4984A6061032");

// A project, as macros see it.
struct Project : IDispatch {
  KX_INTERFACE_ID("866311E6-C887-4143-9833-645F5B93F6F1", IDispatch);
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_FileName(BSTR* name) = 0;
  virtual HRESULT get_IsDirty(VARIANT_BOOL* dirty) = 0;
  virtual HRESULT put_IsDirty(VARIANT_BOOL dirty) = 0;
  virtual HRESULT get_Collection(Projects** projects) = 0;
  virtual HRESULT SaveAs(BSTR file) = 0;
  virtual HRESULT get_DTE(DTE** dte) = 0;
  virtual HRESULT get_Kind(BSTR* kind) = 0;
  virtual HRESULT get_ProjectItems(ProjectItems** items) = 0;
  virtual HRESULT get_Properties(Properties** props) = 0;
  virtual HRESULT get_UniqueName(BSTR* name) = 0;
  virtual HRESULT get_Object(IDispatch** object) = 0;
  virtual HRESULT get_Extender(BSTR name, IDispatch** extender) = 0;
  virtual HRESULT get_ExtenderNames(VARIANT* names) = 0;
  virtual HRESULT get_ExtenderCATID(BSTR* catid) = 0;
  virtual HRESULT get_FullName(BSTR* name) = 0;
  virtual HRESULT get_Saved(VARIANT_BOOL* saved) = 0;
  virtual HRESULT put_Saved(VARIANT_BOOL saved) = 0;
  virtual HRESULT get_ConfigurationManager(IDispatch** manager) = 0;
  virtual HRESULT get_Globals(IDispatch** globals) = 0;
  virtual HRESULT Save(BSTR file) = 0;
  virtual HRESULT get_ParentProjectItem(ProjectItem** item) = 0;
  virtual HRESULT get_CodeModel(IDispatch** model) = 0;
  virtual HRESULT Delete() = 0;
};

// The items under a project (or under an item).
struct ProjectItems : IDispatch {
  KX_INTERFACE_ID("8E2F1269-185E-43C7-8899-950AD2769CCF", IDispatch);
  virtual HRESULT Item(VARIANT index, ProjectItem** item) = 0;
  virtual HRESULT get_Parent(IDispatch** parent) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT get_DTE(DTE** dte) = 0;
  virtual HRESULT get_Kind(BSTR* kind) = 0;
  virtual HRESULT AddFromFile(BSTR file, ProjectItem** item) = 0;
  virtual HRESULT AddFromDirectory(BSTR directory, ProjectItem** item) = 0;
  virtual HRESULT AddFromTemplate(BSTR file, BSTR name, ProjectItem** item) = 0;
  virtual HRESULT AddFolder(BSTR name, BSTR kind, ProjectItem** item) = 0;
  virtual HRESULT AddFromFileCopy(BSTR file, ProjectItem** item) = 0;
  virtual HRESULT get_ContainingProject(Project** project) = 0;
};

// One item of a project.
struct ProjectItem : IDispatch {
  KX_INTERFACE_ID("0B48100A-473E-433C-AB8F-66B9739AB621", IDispatch);
  virtual HRESULT get_IsDirty(VARIANT_BOOL* dirty) = 0;
  virtual HRESULT put_IsDirty(VARIANT_BOOL dirty) = 0;
  virtual HRESULT get_FileNames(SHORT index, BSTR* name) = 0;
  virtual HRESULT SaveAs(BSTR name, VARIANT_BOOL* saved) = 0;
  virtual HRESULT get_FileCount(SHORT* count) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_Collection(IDispatch** collection) = 0;
  virtual HRESULT get_Properties(Properties** props) = 0;
  virtual HRESULT get_DTE(DTE** dte) = 0;
  virtual HRESULT get_Kind(BSTR* kind) = 0;
  virtual HRESULT get_ProjectItems(ProjectItems** items) = 0;
  virtual HRESULT get_IsOpen(BSTR view, VARIANT_BOOL* open) = 0;
  virtual HRESULT Open(BSTR view, IDispatch** window) = 0;
  virtual HRESULT Remove() = 0;
  virtual HRESULT ExpandView() = 0;
  virtual HRESULT get_Object(IDispatch** object) = 0;
  virtual HRESULT get_Saved(VARIANT_BOOL* saved) = 0;
  virtual HRESULT put_Saved(VARIANT_BOOL saved) = 0;
  virtual HRESULT get_ConfigurationManager(IDispatch** manager) = 0;
  virtual HRESULT get_FileCodeModel(IDispatch** model) = 0;
  virtual HRESULT Save(BSTR name) = 0;
  virtual HRESULT get_Document(IDispatch** document) = 0;
  virtual HRESULT get_SubProject(Project** project) = 0;
  virtual HRESULT get_ContainingProject(Project** project) = 0;
  virtual HRESULT Delete() = 0;
};

// A package's collection of its open projects.
struct Projects : IDispatch {
  KX_INTERFACE_ID("E3EC0ADD-31B3-461F-8303-8A5E6931257A", IDispatch);
  virtual HRESULT Item(VARIANT index, Project** project) = 0;
  virtual HRESULT get_Parent(DTE** parent) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT get_DTE(DTE** dte) = 0;
  virtual HRESULT get_Properties(Properties** props) = 0;
  virtual HRESULT get_Kind(BSTR* kind) = 0;
};

// The events an automation client can listen to: code 1 added, 2 removed, 3 renamed.
struct IKxAutomationEventSink : IUnknown {
  KX_INTERFACE_ID("B6D8E7C4-2F3A-4E1B-9C0D-7A5E4F3B2C10", IUnknown);
  // `object`: the project's or item's automation object; `old_name` for renames.
  virtual HRESULT OnEvent(LONG code, IDispatch* object, BSTR old_name) = 0;
};

// An event source: sinks (IKxAutomationEventSink) are told of every event from
// Advise until Unadvise.
struct IKxAutomationEvents : IDispatch {
  KX_INTERFACE_ID("B6D8E7C4-2F3A-4E1B-9C0D-7A5E4F3B2C11", IDispatch);
  virtual HRESULT Advise(IUnknown* sink, LONG* cookie) = 0;
  virtual HRESULT Unadvise(LONG cookie) = 0;
};
