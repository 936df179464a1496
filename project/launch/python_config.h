#pragma once
// The configuration objects of a Python project: the generic ProjectConfig and the
// PythonConfig derived from it. Each is one configuration of the environment's
// configuration contract and carries the launch settings, offered to automation
// through IProjectConfigProps (and IPythonConfigProps for PythonConfig).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/hierarchy.h"
#include "platform/vsip/persist_file.h"
#include "platform/vsip/project_cfg.h"
#include "platform/win/event.h"
#include "platform/win/process.h"
#include "project/launch/config_props.h"
#include "project/launch/launch_settings.h"

namespace kx::launch {

// What a configuration needs of the project that owns it.
class ConfigOwner {
 public:
  virtual void SetConfigDirty() = 0;
  virtual std::u16string ConfigProjectFolder() = 0;
  // The provider (reference added), for get_ProjectCfgProvider.
  virtual HRESULT ConfigProvider(IVsProjectCfgProvider** provider) = 0;
  virtual std::u16string ConfigUiString(unsigned id) = 0;
  // The shown file items below the project item in child order: names and full paths.
  virtual void ShownFiles(std::vector<std::u16string>* names, std::vector<std::u16string>* paths) = 0;
  // For the launch: the project's root item (reference added), and the clean state
  // put back after a launch that stored a startup script.
  virtual HRESULT ConfigRoot(IVsHierarchy** root) {
    if (root) *root = nullptr;
    return E_NOTIMPL;
  }
  virtual void SetConfigClean() {}
 protected:
  ~ConfigOwner() = default;
};

class ProjectConfig;
class CLaunchContext;
struct LaunchServices;
// The launch of Parts built on top of the settings (run, debug); none until set.
using DebugLaunchHandler = std::function<HRESULT(ProjectConfig& config, DWORD flags)>;
void SetDebugLaunchHandler(DebugLaunchHandler handler);

// The get and put of one row of a property table (config_props.h); they are
// defined with the tables in python_config.cpp.
#define KX_CONFIG_PROP_OVERRIDES(name, id, kind, member, help)  \
  HRESULT get_##name(KX_CONFIG_PROP_TYPE_##kind* p) override; \
  HRESULT put_##name(KX_CONFIG_PROP_TYPE_##kind v) override;

namespace detail {
class ProjectPropsDispatch : public com::Dual<IProjectConfigProps> {
 protected:
  const com::DispatchTable<IProjectConfigProps>& DispatchMembers() const override;
};
class PythonPropsDispatch : public com::Dual<IPythonConfigProps> {
 protected:
  const com::DispatchTable<IPythonConfigProps>& DispatchMembers() const override;
};
}  // namespace detail

class ProjectConfig : public com::Object<IVsDebuggableProjectCfg, ISpecifyPropertyPages, detail::ProjectPropsDispatch> {
 public:
  // The generic initialisation: owner, name, platform; RunInShell and
  // UseCGIEnvironment false.
  ProjectConfig(ConfigOwner* owner, std::u16string name, std::u16string platform);

  const std::u16string& Name() const { return name_; }
  const std::u16string& Platform() const { return platform_; }
  const std::u16string& CanonicalName() const { return canonical_; }
  void SetName(std::u16string name);
  // The project is going away: no more calls into it.
  void DetachOwner() { owner_ = nullptr; }
  // A text of the project's UI library (empty when there is no owner or no text).
  std::u16string UiString(unsigned id) { return owner_ ? owner_->ConfigUiString(id) : std::u16string(); }

  LaunchSettings& Settings() { return settings_; }
  const LaunchSettings& Settings() const { return settings_; }
  // The interpreter switches; always empty for the generic configuration.
  virtual std::u16string LaunchOptions() const { return {}; }
  const std::vector<std::u16string>& StartupExtensions() const { return extensions_; }
  // The first shown file item whose name ends in a startup-script extension: its
  // full path, or empty.
  std::u16string FindStartupScript();
  // For the launch: the project folder, the project's root item and its clean state.
  std::u16string ProjectFolder() { return owner_ ? owner_->ConfigProjectFolder() : std::u16string(); }
  HRESULT ConfigRootItem(IVsHierarchy** root) {
    if (!owner_) {
      *root = nullptr;
      return E_UNEXPECTED;
    }
    return owner_->ConfigRoot(root);
  }
  void RestoreProjectClean() {
    if (owner_) owner_->SetConfigClean();
  }
  // The console way's state, one set per configuration: the last shell process,
  // its script and the event its clean-up thread signals once it has taken them.
  struct ConsoleRun {
    win::Process process;
    std::string script;
    win::Event handedOver = win::Event::Create(win::EventReset::Auto);
  };
  ConsoleRun& LastConsoleRun() { return consoleRun_; }

  // Settings from a configuration element of the project file, to the writer in the
  // file's order (LaunchCmdLine last), and from a legacy section.
  HRESULT ReadSettings(IXMLDOMNode* element);
  HRESULT WriteSettings(IKxXmlWriter* writer) const;
  HRESULT ReadLegacySettings(IVsSectionReader* section);

  // IVsCfg / IVsProjectCfg / IVsDebuggableProjectCfg
  HRESULT get_DisplayName(BSTR* p) override;
  HRESULT get_IsDebugOnly(BOOL* p) override;
  HRESULT get_IsReleaseOnly(BOOL* p) override;
  HRESULT get_ProjectCfgProvider(IVsProjectCfgProvider** p) override;
  HRESULT get_CanonicalName(BSTR* p) override;
  HRESULT get_BuildableProjectCfg(IUnknown** p) override;
  HRESULT OpenOutput(LPCOLESTR name, IVsOutput2** p) override;
  HRESULT get_Platform(GUID* p) override;
  HRESULT get_IsPackaged(BOOL* p) override;
  HRESULT get_IsSpecifyingOutputSupported(BOOL* p) override;
  HRESULT get_TargetCodePage(UINT* p) override;
  HRESULT get_UpdateSequenceNumber(ULONGLONG* p) override;
  HRESULT get_RootURL(BSTR* p) override;
  HRESULT OpenOutputGroup(DWORD type, IVsOutputGroup** p) override;
  HRESULT DebugLaunch(DWORD flags) override;
  HRESULT QueryDebugLaunch(DWORD flags, BOOL* can) override;
  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;
  // IProjectConfigProps
  KX_PROJECT_CONFIG_PROPERTIES(KX_CONFIG_PROP_OVERRIDES)
  HRESULT get_LaunchOptions(BSTR* p) override;

  // The outputs of a group type as paths: type 1 the BuildOutputs setting (trimmed,
  // joined to the project folder when relative, normalised), none when it is empty;
  // other types fail with E_FAIL.
  HRESULT OutputPaths(DWORD type, std::vector<std::u16string>* paths);

 protected:
  virtual std::vector<CLSID> PageClasses() const { return {CLSID_LaunchPPG}; }
  // A property's new value into its setting; the project becomes dirty.
  HRESULT PutText(std::u16string& field, BSTR v);
  HRESULT PutFlag(bool& field, VARIANT_BOOL v);
  HRESULT PutShort(std::int16_t& field, SHORT v) { return PutNumber(field, v); }
  HRESULT PutLong(std::int32_t& field, LONG v) { return PutNumber(field, v); }
  template <class N>
  HRESULT PutNumber(N& field, N v) {
    field = v;
    MarkDirty();
    return S_OK;
  }
  void MarkDirty();

  ConfigOwner* owner_;
  std::u16string name_, platform_, canonical_;
  LaunchSettings settings_;
  std::vector<std::u16string> extensions_;
  ConsoleRun consoleRun_;
};

class PythonConfig : public ProjectConfig, public detail::PythonPropsDispatch {
 public:
  // The generic initialisation, then the Python one: switches and remote debugging
  // off, empty script and arguments, the default listener port, the extensions
  // ".py" and ".pyw".
  PythonConfig(ConfigOwner* owner, std::u16string name, std::u16string platform);

  std::u16string LaunchOptions() const override { return InterpreterSwitches(settings_); }

  // The debug host's arguments for this launch (defined with the debug launch);
  // throws the context when no interpreter is known.
  std::u16string BuildLaunchText(CLaunchContext& context, const LaunchServices& services);
  // Whether the script at this path (ANSI) compiles, by the syntax-check object;
  // true when the check cannot be made. Defined with the syntax check.
  bool CheckScript(const std::string& scriptPath, const LaunchServices& services);

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ProjectConfig::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return ProjectConfig::AddRef(); }
  ULONG Release() override { return ProjectConfig::Release(); }

  // IPythonConfigProps
  KX_PYTHON_CONFIG_PROPERTIES(KX_CONFIG_PROP_OVERRIDES)

 protected:
  std::vector<CLSID> PageClasses() const override { return {CLSID_LaunchPPG, CLSID_CustomPPG}; }
  void* QueryOtherInterface(REFIID riid) override;
};

#undef KX_CONFIG_PROP_OVERRIDES

}  // namespace kx::launch
