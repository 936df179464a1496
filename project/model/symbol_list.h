#pragma once
// The lists the Python library hands the object browser: source lists (over the
// library or one project node, following its changes), file-symbol lists (a file's
// classes or functions) and class-member lists (a class's methods).
#include "project/model/symbol_library.h"

namespace kx::project {

class SymbolList final : public com::Object<IVsObjectList> {
 public:
  enum class Kind { Source, FileSymbols, ClassMembers };

  // A source list; refuses search flags (E_NOTIMPL).
  static HRESULT MakeSource(CSymbolLibrary* library, NodeSource* source, std::shared_ptr<ProjectNode> keep,
                            DWORD list_type, DWORD flags, IVsObjectList** out);
  // The classes (2) or functions (8) of a file node, read now.
  static HRESULT MakeFileSymbols(CSymbolLibrary* library, const NodePtr& file, DWORD list_type, IVsObjectList** out);
  // The methods of a class node.
  static HRESULT MakeClassMembers(CSymbolLibrary* library, const NodePtr& cls, IVsObjectList** out);

  SymbolList(CSymbolLibrary* library, Kind kind, DWORD list_type);
  ~SymbolList() override;

  // Notices from the source.
  void Added(DWORD list_type, const NodePtr& node);
  void Removed(DWORD list_type, const NodePtr& node);
  void Changed(DWORD list_type, const NodePtr& node);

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
  HRESULT ToggleState(ULONG, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT GetList(ULONG index, DWORD listType, DWORD flags, IVsObjectList** list) override;
  HRESULT GetCategoryField(ULONG index, DWORD category, DWORD* field) override;
  HRESULT GetNavigationInfo(ULONG index, VSOBNAVIGATIONINFO* info) override;
  HRESULT LocateNavigationInfo(const VSOBNAVIGATIONINFO* info, ULONG* index, BOOL* exact) override;
  HRESULT GetBrowseObject(ULONG index, IDispatch** object) override;
  HRESULT CountSourceItems(ULONG index, IVsHierarchy** hierarchy, VSITEMID* item, ULONG* count) override;
  HRESULT CanGoToSource(ULONG index, DWORD sourceType, BOOL* can) override;
  HRESULT GoToSource(ULONG index, DWORD sourceType) override;
  HRESULT FillDescription(ULONG index, DWORD, IVsObjectBrowserDescription* description) override;
  HRESULT GetSourceContext(ULONG index, BSTR* text, ULONG* line) override;

 private:
  HRESULT At(ULONG index, NodePtr* node) const;
  // Whether the open file changed (file-symbol lists); a monitor out of reach fails.
  HRESULT RefreshPoll();

  com::ComPtr<CSymbolLibrary> library_;
  Kind kind_;
  DWORD type_;
  std::vector<NodePtr> nodes_;
  ChangeRecord changes_;
  NodeSource* source_ = nullptr;
  std::shared_ptr<ProjectNode> keep_;  // the project node a source list listens to
  NodePtr file_;                       // file-symbol lists: the file node
};

// The document path of an item (GetMkDocument).
HRESULT DocumentPath(IVsHierarchy* hierarchy, VSITEMID item, std::u16string* path);
// The text of the document at source->path as the symbol component gets it: the open
// buffer's, else the file's (stamped); E_FAIL for a path that names nothing.
HRESULT DocumentText(IServiceProvider* site, IVsHierarchy* hierarchy, VSITEMID item, SymbolSource* source);
// Whether the document is open in an editor (primary view); the frame when it is.
HRESULT IsDocumentOpen(IServiceProvider* site, IVsHierarchy* hierarchy, VSITEMID item, const std::u16string& path,
                       bool* open, IVsWindowFrame** frame);

}  // namespace kx::project
