#pragma once
// The object browser's Python library: the open Python projects, their Python files
// and each file's classes (with their methods) and top-level functions, read by the
// script symbol component. The library manager holds the one library and is what
// the package registers with the object manager.
#include <memory>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/vsip/object_browser.h"
#include "project/model/symbol_cache.h"

namespace kx::project {

inline constexpr GUID GUID_PythonLibrary = com::Guid("FCEEC8D7-44C7-4B9E-A794-5245372D08DE");
inline constexpr GUID GUID_PythonLibraryManager = com::Guid("F074EBF2-9D6F-4111-BBEE-93D8B27F511B");
inline constexpr char kSymbolInfoProgId[] = "ReVorariDozadi.PyScriptSymbolInfo";

// Node kinds; a node's image is kind - 1.
inline constexpr DWORD kNodeProject = 1;
inline constexpr DWORD kNodeFileOrClass = 2;
inline constexpr DWORD kNodeFunction = 3;

// Check states.
inline constexpr DWORD kCheckCleared = 1;
inline constexpr DWORD kCheckSome = 2;
inline constexpr DWORD kCheckSet = 3;

// Changes of a list since the environment last read them.
class ChangeRecord {
 public:
  void Record(ULONG index, ULONG mask);
  ULONG Counter() const { return counter_; }
  ULONG PendingMask() const { return pending_ ? mask_ : 0; }
  // The count since the last read (changes null), or the pending change, clearing it.
  HRESULT GetChanges(ULONG* count, VSTREELISTITEMCHANGE* changes);

 private:
  ULONG counter_ = 0;
  bool pending_ = false;
  ULONG index_ = static_cast<ULONG>(-1);
  ULONG mask_ = 0;
  ULONG since_read_ = 0;
};

class ProjectNode;
class SymbolList;

struct SymbolNode {
  ProjectNode* owner = nullptr;  // a project node is its own owner
  std::u16string name;
  VSITEMID item = VSITEMID_ROOT;
  SHORT line = 0;
  DWORD kind = kNodeProject;
  std::vector<SymbolEntry> methods;  // a class node's methods, read with the file
  virtual ~SymbolNode() = default;
};
using NodePtr = std::shared_ptr<SymbolNode>;

// What a source list listens to: the library and each project node.
class NodeSource {
 public:
  virtual ~NodeSource() = default;
  virtual std::vector<NodePtr> Give(DWORD list_type) = 0;
  void AddSink(SymbolList* list) { sinks_.push_back(list); }
  void RemoveSink(SymbolList* list);
  void NotifyAdded(DWORD list_type, const NodePtr& node);
  void NotifyRemoved(DWORD list_type, const NodePtr& node);

 private:
  std::vector<SymbolList*> sinks_;
};

class CSymbolLibrary;

class ProjectNode final : public SymbolNode, public NodeSource, public std::enable_shared_from_this<ProjectNode> {
 public:
  ProjectNode(CSymbolLibrary* library, IVsHierarchy* hierarchy);
  ~ProjectNode() override;
  // Registers for the hierarchy's events.
  HRESULT Open();
  void Close();
  std::vector<NodePtr> Give(DWORD list_type) override;
  IVsHierarchy* Hierarchy() const { return hierarchy_.Get(); }
  // The file nodes, populating first.
  const std::vector<NodePtr>& Files();
  DWORD check = kCheckSet;
  bool symbols_read = false;  // the files' symbols were asked for all at once

  HRESULT OnItemAdded(VSITEMID added);
  HRESULT OnItemDeleted(VSITEMID item);

 private:
  void Populate();
  // A file node for a Python file item, or null.
  NodePtr MakeFileNode(VSITEMID item, const std::u16string& path);
  std::vector<std::u16string> PythonExtensions();

  CSymbolLibrary* library_;
  com::ComPtr<IVsHierarchy> hierarchy_;
  com::ComPtr<IVsHierarchyEvents> events_;
  DWORD events_cookie_ = 0;
  bool populated_ = false;
  std::vector<NodePtr> files_;
};

class CSymbolLibrary final : public com::Object<IVsLibrary, IVsLiteTreeList, IVsSolutionEvents>, public NodeSource {
 public:
  explicit CSymbolLibrary(IServiceProvider* site);
  ~CSymbolLibrary() override;
  // Name, states, image list and the solution-events registration.
  HRESULT Initialize();
  void Close();

  IServiceProvider* Site() const { return site_.Get(); }
  const std::u16string& Name() const { return name_; }
  void* ImageList() const;
  DWORD OverallCheck() const { return overall_; }
  const std::vector<std::shared_ptr<ProjectNode>>& Projects() const { return projects_; }
  HRESULT ToggleLibrary();
  std::vector<NodePtr> Give(DWORD list_type) override;
  // The answers of the symbol component, kept per file.
  SymbolCache& Symbols();
  // The first time a file of the project is asked for: the symbols of all its
  // files, parsed together, so that each later list finds its file's answer.
  void ReadAhead(ProjectNode* project);

  // IVsLibrary
  HRESULT GetSupportedCategoryFields(DWORD category, DWORD* fields) override;
  HRESULT GetList(DWORD listType, DWORD flags, const void* search, IVsObjectList** list) override;
  HRESULT GetLibList(DWORD persistType, IVsLiteTreeList** list) override;
  HRESULT GetLibFlags(DWORD* flags) override;
  HRESULT UpdateCounter(ULONG* counter) override;
  HRESULT GetGuid(GUID* guid) override;
  HRESULT GetSeparatorString(BSTR* s) override;
  HRESULT LoadState() override { return E_NOTIMPL; }
  HRESULT SaveState() override { return E_NOTIMPL; }
  HRESULT GetBrowseContainersForHierarchy() override { return E_NOTIMPL; }
  HRESULT AddBrowseContainer() override { return E_NOTIMPL; }
  HRESULT RemoveBrowseContainer() override { return E_NOTIMPL; }

  // IVsLiteTreeList: the library's own project list
  HRESULT GetFlags(DWORD* flags) override;
  HRESULT GetItemCount(ULONG* count) override;
  HRESULT GetExpandedList(ULONG, BOOL*, IVsLiteTreeList** list) override;
  HRESULT LocateExpandedList(IVsLiteTreeList*, ULONG* index) override;
  HRESULT OnClose(DWORD* action) override;
  HRESULT GetText(ULONG index, DWORD, BSTR* text) override;
  HRESULT GetTipText(ULONG, DWORD, BSTR* text) override;
  HRESULT GetExpandable(ULONG index, BOOL* expandable) override;
  HRESULT GetDisplayData(ULONG index, VSTREEDISPLAYDATA* data) override;
  HRESULT UpdateCounter(ULONG* counter, ULONG* mask) override;
  HRESULT GetListChanges(ULONG* count, VSTREELISTITEMCHANGE* changes) override;
  HRESULT ToggleState(ULONG index, DWORD* refresh) override;

  // IVsSolutionEvents
  HRESULT OnAfterOpenProject(IVsHierarchy* hierarchy, BOOL added) override;
  HRESULT OnQueryCloseProject(IVsHierarchy*, BOOL, BOOL*) override { return S_OK; }
  HRESULT OnBeforeCloseProject(IVsHierarchy* hierarchy, BOOL removed) override;
  HRESULT OnAfterLoadProject(IVsHierarchy*, IVsHierarchy*) override { return S_OK; }
  HRESULT OnQueryUnloadProject(IVsHierarchy*, BOOL*) override { return S_OK; }
  HRESULT OnBeforeUnloadProject(IVsHierarchy*, IVsHierarchy*) override { return S_OK; }
  HRESULT OnAfterOpenSolution(IUnknown*, BOOL) override { return S_OK; }
  HRESULT OnQueryCloseSolution(IUnknown*, BOOL*) override { return S_OK; }
  HRESULT OnBeforeCloseSolution(IUnknown*) override { return S_OK; }
  HRESULT OnAfterCloseSolution(IUnknown*) override { return S_OK; }

 private:
  HRESULT ToggleProject(ProjectNode* node);
  void Counts(ULONG* set, ULONG* cleared) const;

  com::ComPtr<IServiceProvider> site_;
  std::u16string name_;
  DWORD overall_ = kCheckSet;
  ULONG update_counter_ = 0;
  DWORD solution_cookie_ = 0;
  com::ComPtr<IVsSolutionEventSource> solution_;
  std::vector<std::shared_ptr<ProjectNode>> projects_;
  ChangeRecord project_changes_;
  std::unique_ptr<SymbolCache> symbols_;
};

class CSymbolLibraryManager final : public com::Object<IVsLibraryMgr> {
 public:
  // Makes and initialises the library; its failure is the manager's.
  static HRESULT Create(IServiceProvider* site, CSymbolLibraryManager** out);
  ~CSymbolLibraryManager() override;
  CSymbolLibrary* Library() const { return library_.Get(); }

  HRESULT GetCount(ULONG* count) override;
  HRESULT GetLibraryAt(ULONG index, IVsLibrary** library) override;
  HRESULT GetNameAt(ULONG index, BSTR* name) override;
  HRESULT ToggleCheckAt(ULONG index) override;
  HRESULT GetCheckAt(ULONG index, DWORD* state) override;
  HRESULT SetLibraryGroupEnabled(DWORD, BOOL) override { return E_NOTIMPL; }

 private:
  com::ComPtr<CSymbolLibrary> library_;
};

// What the package does at siting and at close: the library manager registered
// with the object manager, and the registration revoked.
HRESULT RegisterSymbolLibrary(IServiceProvider* site, DWORD* cookie);
void RevokeSymbolLibrary(IServiceProvider* site, DWORD cookie);

// Seconds of the process-wide refresh-poll clock (tests move it).
void SetSymbolPollClockForTesting(long long (*now)());

}  // namespace kx::project
