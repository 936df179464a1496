#pragma once
// The Python project object: the hierarchy the environment shows, its documents,
// its file (IPersistFileFormat), source control, startup services and the owner of
// its configurations.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/hierarchy.h"
#include "platform/vsip/persist_file.h"
#include "platform/vsip/project.h"
#include "platform/vsip/project_cfg.h"
#include "project/launch/python_config.h"
#include "project/model/item.h"

namespace kx::project {

class CConfigProvider;
class CProjectClipboard;

// The project type and the package that owns it.
inline constexpr GUID CLSID_PythonProject = com::Guid("6021F4C0-62D6-4BDA-8A89-4D7F5EB4B402");
inline constexpr GUID GUID_PythonPackage = com::Guid("CE18395E-7E02-442F-9653-321CEF560653");
inline constexpr GUID GUID_PythonProjectTypeGuid = com::Guid("49536C2F-5EFE-4398-A315-F8730E00E376");
inline constexpr char16_t kProjectExtension[] = u"pythonproj";
inline constexpr char16_t kNewProjectVersion[] = u"1.2.1";

class CPythonProject
    : public com::Object<IVsUIHierarchy, IVsProject3, IPersistFileFormat, IVsHierarchyDeleteHandler, IVsSccProject2,
                         IVsProjectStartupServices, IVsGetCfgProvider, IVsPersistHierarchyItem>,
      public launch::ConfigOwner {
 public:
  CPythonProject();
  ~CPythonProject() override;

  // Project initialisation: the project item, file name and folder, the
  // configuration provider, then the file is loaded; a file without
  // configurations gets the default set. `site` is the environment's service
  // provider (kept; may be null).
  HRESULT InitProject(IServiceProvider* site, std::u16string file, std::u16string folder, std::u16string name);

  // ---- state the other parts read ------------------------------------------------
  CHierItem* Root() const { return root_.get(); }
  bool IsOpen() const { return root_ != nullptr && !closed_; }
  const std::u16string& FileName() const { return file_; }
  const std::u16string& Folder() const { return folder_; }
  const std::u16string& Version() const { return version_; }
  DWORD FormatIndex() const { return format_index_; }
  bool IsDirty() const { return root_ && root_->dirty; }
  void SetDirty(bool d) {
    if (root_) root_->dirty = d;
  }
  const std::vector<GUID>& StartupServices() const { return startup_; }
  const std::u16string& SccProjectName() const { return scc_[0]; }
  bool SccRegistered() const { return scc_registered_; }
  CConfigProvider* Provider() const { return provider_.Get(); }
  IServiceProvider* Site() const { return site_.Get(); }
  // The item with that full path (by the native path rules), or null.
  CHierItem* FindByPath(std::u16string_view full_path) const;
  // Whether the environment's edit check lets the project file change.
  bool IsProjectFileEditable();
  template <class I>
  com::ComPtr<I> Service(REFGUID sid) const;
  // The automation object an item keeps once asked for (property -2027).
  com::ComPtr<IUnknown>& AutomationSlot(const CHierItem* item) { return automation_[item]; }
  // Clipboard and drag-and-drop of items (project_clipboard.h).
  CProjectClipboard* Clipboard();

  // ---- item rules ------------------------------------------------------------
  // `normalized`: the path is known to be normalised already (the loader's resolved paths).
  HRESULT AddExistingFile(const std::u16string& full_path, bool normalized = false);
  HRESULT AddNewItem(const std::u16string& template_path, const std::u16string& name);
  HRESULT RemoveItemFromProject(VSITEMID id, bool delete_from_storage);
  HRESULT RenameFileItem(CHierItem* item, std::u16string_view new_name);
  HRESULT RenameProject(std::u16string_view new_name);

  // IVsHierarchy
  HRESULT SetSite(IServiceProvider* psp) override;
  HRESULT GetSite(IServiceProvider** ppsp) override;
  HRESULT QueryClose(BOOL* pfCanClose) override;
  HRESULT Close() override;
  HRESULT GetGuidProperty(VSITEMID itemid, VSHPROPID propid, GUID* pguid) override;
  HRESULT SetGuidProperty(VSITEMID itemid, VSHPROPID propid, REFGUID rguid) override;
  HRESULT GetProperty(VSITEMID itemid, VSHPROPID propid, VARIANT* pvar) override;
  HRESULT SetProperty(VSITEMID itemid, VSHPROPID propid, VARIANT var) override;
  HRESULT GetNestedHierarchy(VSITEMID itemid, REFIID iid, void** pp, VSITEMID* pitemid) override;
  HRESULT GetCanonicalName(VSITEMID itemid, BSTR* pbstrName) override;
  HRESULT ParseCanonicalName(LPCOLESTR pszName, VSITEMID* pitemid) override;
  HRESULT Unused0() override { return E_NOTIMPL; }
  HRESULT AdviseHierarchyEvents(IVsHierarchyEvents* sink, DWORD* cookie) override;
  HRESULT UnadviseHierarchyEvents(DWORD cookie) override;
  HRESULT Unused1() override { return E_NOTIMPL; }
  HRESULT Unused2() override { return E_NOTIMPL; }
  HRESULT Unused3() override { return E_NOTIMPL; }
  HRESULT Unused4() override { return E_NOTIMPL; }
  // IVsUIHierarchy (project_commands.cpp); VSITEMID_SELECTION stands for the selected items.
  HRESULT QueryStatusCommand(VSITEMID itemid, const GUID* group, ULONG count, OLECMD cmds[], OLECMDTEXT* text) override;
  HRESULT ExecCommand(VSITEMID itemid, const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out) override;
  // The items selected in the hierarchy window (the environment's selection, as the
  // front end reports it).
  void SetSelection(std::vector<VSITEMID> ids) { selection_ = std::move(ids); }
  // The context menu the selection shows (1 project, 2 files, 4 project and files), or 0.
  int ContextMenuFor(const std::vector<CHierItem*>& items) const;

  // IVsProject3
  HRESULT IsDocumentInProject(LPCOLESTR doc, BOOL* found, VSDOCINPROJECT* priority, VSITEMID* itemid) override;
  HRESULT GetMkDocument(VSITEMID itemid, BSTR* doc) override;
  HRESULT OpenItem(VSITEMID itemid, REFGUID view, IUnknown* docData, IUnknown** frame) override;
  HRESULT GetItemContext(VSITEMID itemid, IServiceProvider** sp) override;
  HRESULT GenerateUniqueItemName(VSITEMID loc, LPCOLESTR ext, LPCOLESTR root, BSTR* name) override;
  HRESULT AddItem(VSITEMID loc, VSADDITEMOPERATION op, LPCOLESTR name, ULONG count, LPCOLESTR files[], void* dlg,
                  VSADDRESULT* result) override;
  HRESULT RemoveItem(DWORD reserved, VSITEMID itemid, BOOL* result) override;
  HRESULT ReopenItem(VSITEMID itemid, REFGUID editor, LPCOLESTR physView, REFGUID logView, IUnknown* docData,
                     IUnknown** frame) override;
  HRESULT AddItemWithSpecific() override { return E_NOTIMPL; }
  HRESULT OpenItemWithSpecific() override { return E_NOTIMPL; }
  HRESULT TransferItem(LPCOLESTR oldDoc, LPCOLESTR newDoc, IUnknown* frame) override;

  // IPersistFileFormat
  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT IsDirty(BOOL* pfIsDirty) override;
  HRESULT InitNew(DWORD nFormatIndex) override;
  HRESULT Load(LPCOLESTR pszFilename, DWORD grfMode, BOOL fReadOnly) override;
  HRESULT Save(LPCOLESTR pszFilename, BOOL fRemember, DWORD nFormatIndex) override;
  HRESULT SaveCompleted(LPCOLESTR pszFilename) override;
  HRESULT GetCurFile(LPOLESTR* ppszFilename, DWORD* pnFormatIndex) override;
  HRESULT GetFormatList(LPOLESTR* ppszFormatList) override;

  // IVsHierarchyDeleteHandler
  HRESULT QueryDeleteItem(DWORD op, VSITEMID itemid, BOOL* can) override;
  HRESULT DeleteItem(DWORD op, VSITEMID itemid) override;

  // IVsSccProject2
  HRESULT SccGlyphChanged(int count, const VSITEMID ids[], const DWORD glyphs[], const DWORD status[]) override;
  HRESULT SetSccLocation(LPCOLESTR name, LPCOLESTR aux, LPCOLESTR local, LPCOLESTR provider) override;
  HRESULT GetSccFiles(VSITEMID itemid, ULONG* count, LPOLESTR** files) override;
  HRESULT GetSccSpecialFiles() override { return E_NOTIMPL; }

  // IVsProjectStartupServices
  HRESULT AddStartupService(REFGUID guid) override;
  HRESULT RemoveStartupService(REFGUID guid) override;
  HRESULT GetStartupServices(ULONG count, GUID* services, ULONG* fetched) override;

  // IVsGetCfgProvider
  HRESULT GetCfgProvider(IVsCfgProvider** provider) override;

  // IVsPersistHierarchyItem
  HRESULT IsItemDirty(VSITEMID itemid, IUnknown* docData, BOOL* dirty) override;
  HRESULT SaveItem(DWORD flags, LPCOLESTR silentName, VSITEMID itemid, IUnknown* docData, BOOL* canceled) override;

  // launch::ConfigOwner
  void SetConfigDirty() override { SetDirty(true); }
  std::u16string ConfigProjectFolder() override { return folder_; }
  HRESULT ConfigProvider(IVsProjectCfgProvider** provider) override;
  std::u16string ConfigUiString(unsigned id) override;
  void ShownFiles(std::vector<std::u16string>* names, std::vector<std::u16string>* paths) override;
  HRESULT ConfigRoot(IVsHierarchy** root) override;
  void SetConfigClean() override { SetDirty(false); }

 private:
  // The live item with that id that belongs to this project.
  HRESULT Lookup(VSITEMID id, CHierItem** item) const;
  void IndexAdd(CHierItem* item);
  void IndexRemove(CHierItem* item);
  void NotifyItemAdded(CHierItem* item);
  void NotifyItemDeleted(CHierItem* item);
  void NotifyPropertyChanged(CHierItem* item, VSHPROPID prop);
  void RegisterWithScc();
  // Persistence steps (project_file.cpp, legacy_reader.cpp).
  HRESULT LoadXml(const std::u16string& file, IXMLDOMDocument2* doc);
  HRESULT LoadLegacy(const std::u16string& file);
  HRESULT WriteFile(const std::u16string& target);
  HRESULT AddStoredFile(const std::u16string& stored, bool relative);

  std::unique_ptr<CHierItem> root_;
  std::unordered_map<std::u16string_view, CHierItem*> by_path_;
  bool closed_ = false;
  com::ComPtr<IServiceProvider> site_;
  std::u16string file_, folder_, name_;
  std::u16string version_;
  DWORD format_index_ = 0;
  std::u16string scc_[4];  // SccProjectName, SccLocalPath, SccAuxPath, SccProvider
  bool scc_registered_ = false;
  com::ComPtr<CConfigProvider> provider_;
  std::vector<GUID> startup_;
  std::vector<CHierItem*> Selected(VSITEMID itemid) const;
  std::vector<VSITEMID> selection_;
  std::vector<std::pair<DWORD, com::ComPtr<IVsHierarchyEvents>>> sinks_;
  DWORD next_sink_cookie_ = 1;
  std::unordered_map<const CHierItem*, com::ComPtr<IUnknown>> automation_;
  std::unique_ptr<CProjectClipboard> clipboard_;

 protected:
  void* QueryOtherInterface(REFIID riid) override;
};

template <class I>
com::ComPtr<I> CPythonProject::Service(REFGUID sid) const {
  com::ComPtr<I> out;
  if (site_) site_->QueryService(sid, com::IidOf<I>(), reinterpret_cast<void**>(out.Put()));
  return out;
}

// The backup a conversion from the sectioned format leaves beside the file: every
// "pythonproj" in the file name followed by ".bak" (C:\Work\Demo.pythonproj gives C:\Work\Demo.pythonproj.bak);
// ".bak" appended when the name holds none, so that a conversion always has a backup.
std::u16string LegacyBackupName(const std::u16string& file);

// The list of open projects, most recently sited first.
std::vector<CPythonProject*> OpenProjects();

}  // namespace kx::project
