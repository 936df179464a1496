#pragma once
// A project's configurations: their list in creation order, the names and
// platforms in use, creation, cloning, renaming and deletion, and change notices.
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/project_cfg.h"
#include "project/launch/python_config.h"

namespace kx::project {

class CPythonProject;

class CConfigProvider : public com::Object<IVsCfgProvider2, IVsProjectCfgProvider> {
 public:
  explicit CConfigProvider(CPythonProject* project) : project_(project) {}
  ~CConfigProvider() override;
  // The project is closing: configurations no longer reach it.
  void Detach();

  // Makes a configuration (the project's factory: always a PythonConfig) and
  // appends it; the name and platform join their lists.
  launch::PythonConfig* CreateConfig(const std::u16string& name, const std::u16string& platform);
  void RemoveConfig(launch::ProjectConfig* config);
  const std::vector<com::ComPtr<launch::PythonConfig>>& Configs() const { return configs_; }
  const std::vector<std::u16string>& Names() const { return names_; }
  launch::PythonConfig* FindByName(std::u16string_view name, std::u16string_view platform) const;
  // The default set: the empty platform, then the debug and release configurations.
  HRESULT CreateDefaultSet();

  // IVsCfgProvider
  HRESULT GetCfgs(ULONG celt, IVsCfg* rgpcfg[], ULONG* pcActual, DWORD* prgfFlags) override;
  // IVsProjectCfgProvider
  HRESULT OpenProjectCfg(LPCOLESTR name, IVsProjectCfg** cfg) override;
  HRESULT get_UsesIndependentConfigurations(BOOL* p) override;
  // IVsCfgProvider2
  HRESULT GetCfgNames(ULONG celt, BSTR rgbstr[], ULONG* pcActual) override;
  HRESULT GetPlatformNames(ULONG celt, BSTR rgbstr[], ULONG* pcActual) override;
  HRESULT GetCfgOfName(LPCOLESTR name, LPCOLESTR platform, IVsCfg** cfg) override;
  HRESULT AddCfgsOfCfgName(LPCOLESTR name, LPCOLESTR clone, BOOL fPrivate) override;
  HRESULT DeleteCfgsOfCfgName(LPCOLESTR name) override;
  HRESULT RenameCfgsOfCfgName(LPCOLESTR oldName, LPCOLESTR newName) override;
  HRESULT AddCfgsOfPlatformName(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT DeleteCfgsOfPlatformName(LPCOLESTR) override { return S_OK; }
  HRESULT GetSupportedPlatformNames(ULONG celt, BSTR rgbstr[], ULONG* pcActual) override;
  HRESULT GetCfgProviderProperty(LONG propid, VARIANT* pvar) override;
  HRESULT AdviseCfgProviderEvents(IVsCfgProviderEvents* sink, DWORD* cookie) override;
  HRESULT UnadviseCfgProviderEvents(DWORD cookie) override;

 private:
  bool HasName(std::u16string_view name) const;
  template <class F>
  HRESULT Notify(F f);
  bool Editable();
  void SetProjectDirty();

  CPythonProject* project_;
  std::vector<com::ComPtr<launch::PythonConfig>> configs_;
  std::vector<std::u16string> names_;
  std::vector<std::u16string> platforms_;
  std::vector<std::pair<DWORD, com::ComPtr<IVsCfgProviderEvents>>> sinks_;
  DWORD next_cookie_ = 1;
};

}  // namespace kx::project
