/*
 * Keeps a project's configurations in creation order, beside lists of the names and platforms they
 * use. Adding, deleting and renaming by name first check the arguments and that the project file
 * may be edited, then change the lists, tell the advised sinks and mark the project dirty.
 * CreateConfig and RemoveConfig change the lists alone, with no notice. Names compare without
 * case, platforms exactly. After Detach the lists can still be read, but those edits by name fail.
 */
#include "project/model/config_provider.h"

#include <algorithm>

#include "common/text.h"
#include "platform/com/bstr.h"
#include "project/model/project.h"
#include "project/model/ui_strings.h"

namespace kx::project {

CConfigProvider::~CConfigProvider() { Detach(); }

// Others may hold a configuration longer than the project lives, so each drops its owner here. The
// destructor runs this again after an explicit call, so DetachOwner must bear a second call.
void CConfigProvider::Detach() {
  for (auto& c : configs_) c->DetachOwner();
  project_ = nullptr;
}

bool CConfigProvider::HasName(std::u16string_view name) const {
  return std::any_of(names_.begin(), names_.end(), [&](const auto& n) { return EqualsIgnoreCase(n, name); });
}

// The pointer returned is borrowed from configs_, which holds the reference. An existing pair of
// name and platform is not refused; FindByName would then go on returning the earlier one.
launch::PythonConfig* CConfigProvider::CreateConfig(const std::u16string& name, const std::u16string& platform) {
  auto config = com::Make<launch::PythonConfig>(project_, name, platform);
  if (!HasName(name)) names_.push_back(name);
  if (std::find(platforms_.begin(), platforms_.end(), platform) == platforms_.end()) platforms_.push_back(platform);
  configs_.push_back(config);
  return config.Get();
}

void CConfigProvider::RemoveConfig(launch::ProjectConfig* config) {
  auto it = std::find_if(configs_.begin(), configs_.end(), [&](const auto& c) { return c.Get() == config; });
  if (it == configs_.end()) return;
  // The name is copied because erasing may free the configuration it comes from. It leaves names_
  // only with its last configuration: with Debug on two platforms, removing one keeps Debug
  // listed.
  std::u16string name = (*it)->Name();
  (*it)->DetachOwner();
  configs_.erase(it);
  bool still = std::any_of(configs_.begin(), configs_.end(),
                           [&](const auto& c) { return EqualsIgnoreCase(c->Name(), name); });
  if (!still)
    names_.erase(std::remove_if(names_.begin(), names_.end(), [&](const auto& n) { return EqualsIgnoreCase(n, name); }),
                 names_.end());
}

launch::PythonConfig* CConfigProvider::FindByName(std::u16string_view name, std::u16string_view platform) const {
  for (const auto& c : configs_)
    if (EqualsIgnoreCase(c->Name(), name) && c->Platform() == platform) return c.Get();
  return nullptr;
}

// Both go through the public call, so the project must be editable, sinks hear of each, and a
// second run fails on the name already there.
HRESULT CConfigProvider::CreateDefaultSet() {
  if (std::find(platforms_.begin(), platforms_.end(), std::u16string()) == platforms_.end())
    platforms_.push_back(std::u16string());
  std::u16string debug = UiString(19), release = UiString(20);
  if (debug.empty() || release.empty()) return E_FAIL;
  HRESULT hr = AddCfgsOfCfgName(debug.c_str(), nullptr, FALSE);
  if (FAILED(hr)) return hr;
  return AddCfgsOfCfgName(release.c_str(), nullptr, FALSE);
}

bool CConfigProvider::Editable() { return project_ && project_->IsProjectFileEditable(); }

void CConfigProvider::SetProjectDirty() {
  if (project_) project_->SetDirty(true);
}

// Every sink is told even when an earlier one fails. The callers here ignore the result, so a sink
// cannot veto a change.
template <class F>
HRESULT CConfigProvider::Notify(F f) {
  auto snapshot = sinks_;  // a sink may unadvise while it is told
  HRESULT last = S_OK;
  for (auto& [cookie, sink] : snapshot) {
    HRESULT hr = f(sink.Get());
    if (FAILED(hr)) last = hr;
  }
  return last;
}

// A celt of 0 asks for the count alone. Otherwise entries are filled from the start of the list:
// with 2 configurations and celt 5, two are written, *actual becomes 2 and the result is S_OK.
// S_FALSE means an empty list. Only a celt of 1 may leave actual null.
HRESULT CConfigProvider::GetCfgs(ULONG celt, IVsCfg* out[], ULONG* actual, DWORD* flags) {
  if (flags) *flags = 0;
  if (celt == 0) {
    if (!actual) return E_INVALIDARG;
    *actual = static_cast<ULONG>(configs_.size());
    return S_OK;
  }
  if (celt > 1 && !actual) return E_INVALIDARG;
  if (!out) return E_POINTER;
  ULONG n = 0;
  for (; n < celt && n < configs_.size(); ++n)
    configs_[n]->QueryInterface(KX_IID_PPV_ARGS(&out[n]));
  if (actual) *actual = n;
  return n == 0 ? S_FALSE : S_OK;
}

HRESULT CConfigProvider::GetCfgNames(ULONG celt, BSTR out[], ULONG* actual) {
  if (celt == 0) {
    if (!actual) return E_INVALIDARG;
    *actual = static_cast<ULONG>(names_.size());
    return S_OK;
  }
  if (celt > 1 && !actual) return E_INVALIDARG;
  if (!out) return E_POINTER;
  ULONG n = 0;
  for (; n < celt && n < names_.size(); ++n) out[n] = com::AllocBstr(names_[n]);
  if (actual) *actual = n;
  return n == 0 ? S_FALSE : S_OK;
}

HRESULT CConfigProvider::GetPlatformNames(ULONG, BSTR[], ULONG* actual) {
  if (actual) *actual = 0;
  return S_OK;
}

HRESULT CConfigProvider::GetSupportedPlatformNames(ULONG, BSTR[], ULONG* actual) {
  if (actual) *actual = 0;
  return S_OK;
}

HRESULT CConfigProvider::GetCfgOfName(LPCOLESTR name, LPCOLESTR, IVsCfg** cfg) {
  if (!cfg) return E_POINTER;
  *cfg = nullptr;
  if (!name) return E_POINTER;
  // Platforms are never in use here, so the platform is not asked for.
  for (const auto& c : configs_)
    if (EqualsIgnoreCase(c->CanonicalName(), com::OleStrView(name))) return c->QueryInterface(KX_IID_PPV_ARGS(cfg));
  return E_FAIL;
}

HRESULT CConfigProvider::OpenProjectCfg(LPCOLESTR name, IVsProjectCfg** cfg) {
  if (!cfg) return E_POINTER;
  *cfg = nullptr;
  if (!name) return E_POINTER;
  // Unlike in GetCfgOfName, case must match too, and a miss gives E_INVALIDARG.
  for (const auto& c : configs_)
    if (c->CanonicalName() == com::OleStrView(name)) return c->QueryInterface(KX_IID_PPV_ARGS(cfg));
  return E_INVALIDARG;
}

HRESULT CConfigProvider::get_UsesIndependentConfigurations(BOOL* p) {
  if (!p) return E_POINTER;
  *p = TRUE;
  return S_OK;
}

HRESULT CConfigProvider::AddCfgsOfCfgName(LPCOLESTR pname, LPCOLESTR pclone, BOOL) {
  if (!pname) return E_POINTER;
  std::u16string name(com::OleStrView(pname));
  bool cloning = pclone && *pclone;
  std::u16string clone = cloning ? std::u16string(com::OleStrView(pclone)) : std::u16string();
  // These checks come before the first change, so a refusal leaves the lists and sinks untouched.
  // An empty clone name counts as no cloning.
  if (HasName(name)) return E_FAIL;
  if (cloning && !HasName(clone)) return E_FAIL;
  if (!Editable()) return E_FAIL;
  launch::PythonConfig* made = nullptr;
  try {
    made = CreateConfig(name, std::u16string());
  } catch (const std::bad_alloc&) {
    for (const auto& p : platforms_)
      if (auto* c = FindByName(name, p)) RemoveConfig(c);
    return E_OUTOFMEMORY;
  }
  if (cloning) {
    // Three settings are carried over, from the source's configuration on the empty platform. If
    // it has none there, the new one keeps its initial settings.
    if (auto* from = FindByName(clone, std::u16string())) {
      made->Settings().launchArgs = from->Settings().launchArgs;
      made->Settings().launchCmdLine = from->Settings().launchCmdLine;
      made->Settings().buildOutputs = from->Settings().buildOutputs;
    }
  }
  // Told after the copying, so a sink that looks the configuration up finds its settings filled
  // in.
  Notify([&](IVsCfgProviderEvents* s) { return s->OnCfgNameAdded(name.c_str()); });
  SetProjectDirty();
  return S_OK;
}

HRESULT CConfigProvider::DeleteCfgsOfCfgName(LPCOLESTR pname) {
  if (!pname) return E_POINTER;
  std::u16string name(com::OleStrView(pname));
  if (!HasName(name) || !Editable()) return E_FAIL;
  for (const auto& p : std::vector<std::u16string>(platforms_))
    if (auto* c = FindByName(name, p)) RemoveConfig(c);
  Notify([&](IVsCfgProviderEvents* s) { return s->OnCfgNameDeleted(name.c_str()); });
  SetProjectDirty();
  return S_OK;
}

HRESULT CConfigProvider::RenameCfgsOfCfgName(LPCOLESTR pold, LPCOLESTR pnew) {
  if (!pold || !pnew) return E_POINTER;
  std::u16string old_name(com::OleStrView(pold)), new_name(com::OleStrView(pnew));
  // As names compare without case, a rename from debug to Debug is refused as a name in use.
  if (HasName(new_name) || !HasName(old_name) || !Editable()) return E_FAIL;
  for (const auto& p : platforms_)
    if (auto* c = FindByName(old_name, p)) c->SetName(new_name);
  names_.erase(std::remove_if(names_.begin(), names_.end(),
                              [&](const auto& n) { return EqualsIgnoreCase(n, old_name); }),
               names_.end());
  // The new name goes to the end: Debug, Release becomes Release, Test when Debug is renamed Test.
  // configs_ keeps its order, so the two lists need not match by index.
  names_.push_back(new_name);
  Notify([&](IVsCfgProviderEvents* s) { return s->OnCfgNameRenamed(old_name.c_str(), new_name.c_str()); });
  SetProjectDirty();
  return S_OK;
}

HRESULT CConfigProvider::GetCfgProviderProperty(LONG propid, VARIANT* v) {
  if (!v) return E_POINTER;
  v->vt = VT_BOOL;
  bool yes = propid == 1 || propid == -16002 || propid == -16003 || propid == -16004;
  v->boolVal = yes ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CConfigProvider::AdviseCfgProviderEvents(IVsCfgProviderEvents* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = next_cookie_++;
  sinks_.emplace_back(*cookie, com::ComPtr<IVsCfgProviderEvents>(sink));
  return S_OK;
}

HRESULT CConfigProvider::UnadviseCfgProviderEvents(DWORD cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.first == cookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  sinks_.erase(it);
  return S_OK;
}

}  // namespace kx::project
