/*
 * Presents a configuration's output paths to the environment as COM objects. MakeOutputGroup
 * creates a group; the group asks the configuration for its paths when outputs are first requested
 * and wraps each path in an output object. After that it answers from its own list, so a later
 * change of the setting shows only in a new group.
 */
#include "project/launch/output_group.h"

#include <string>
#include <vector>

#include "common/fileurl.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "project/launch/python_config.h"

namespace kx::launch {

namespace {

HRESULT OutText(const std::u16string& s, BSTR* p) {
  if (!p) return E_POINTER;
  *p = com::AllocBstr(s);
  return *p ? S_OK : E_OUTOFMEMORY;
}

class COutput : public com::Object<IVsOutput2> {
 public:
  explicit COutput(std::u16string path) : path_(std::move(path)) {}
  HRESULT get_DisplayName(BSTR* p) override { return OutText(path_, p); }
  HRESULT get_CanonicalName(BSTR* p) override { return OutText(path_, p); }
  HRESULT get_DeploySourceURL(BSTR* p) override { return OutText(PrefixFileUrl(path_), p); }
  HRESULT get_Type(GUID* p) override {
    if (!p) return E_POINTER;
    *p = GUID_NULL;
    return S_OK;
  }
  HRESULT get_RootRelativeURL(BSTR* p) override { return OutText(u".", p); }
  HRESULT get_Property(LPCOLESTR name, VARIANT* v) override {
    if (!v) return E_POINTER;
    // The path is the one property offered, under a name compared without regard to case; another
    // name is refused before the variant is touched.
    if (!EqualsIgnoreCase(com::OleStrView(name), u"PrimaryOutputPath")) return E_INVALIDARG;
    v->vt = VT_BSTR;
    v->bstrVal = com::AllocBstr(path_);
    return v->bstrVal ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::u16string path_;
};

struct GroupKind {
  const char16_t* canonical;
  unsigned displayString;
};
// Indexed by group type minus one, so the order must stay: type 1 is "Built", type 4 is
// "SourceFiles".
constexpr GroupKind kKinds[] = {
    {u"Built", 33}, {u"ContentFiles", 34}, {u"LocalizedResourceDlls", 35}, {u"SourceFiles", 36}};

class CConfigOutputGroup : public com::Object<IVsOutputGroup> {
 public:
  CConfigOutputGroup(ProjectConfig* config, DWORD type, std::u16string display)
      : config_(config), type_(type), display_(std::move(display)) {
    // config_ is a raw pointer, so its reference is counted by hand: this AddRef pairs with the
    // destructor's Release and keeps the configuration alive as long as the group.
    config_->AddRef();
  }
  ~CConfigOutputGroup() override { config_->Release(); }
  HRESULT get_CanonicalName(BSTR* p) override { return OutText(kKinds[type_ - 1].canonical, p); }
  HRESULT get_DisplayName(BSTR* p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    if (display_.empty()) return E_OUTOFMEMORY;
    return OutText(display_, p);
  }
  HRESULT get_KeyOutput(BSTR* p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    if (type_ != 1) return E_OUTOFMEMORY;
    return OutText(u"", p);
  }
  HRESULT get_ProjectCfg(IVsProjectCfg** p) override {
    if (!p) return E_POINTER;
    return config_->QueryInterface(KX_IID_PPV_ARGS(p));
  }
  HRESULT get_Outputs(ULONG celt, IVsOutput2* out[], ULONG* actual) override {
    // Filled on first use. When OutputPaths fails, filled_ stays false and the next call asks the
    // configuration again.
    if (!filled_) {
      std::vector<std::u16string> paths;
      HRESULT hr = config_->OutputPaths(type_, &paths);
      if (FAILED(hr)) return hr;
      for (auto& p : paths) outputs_.push_back(com::Make<COutput>(std::move(p)));
      filled_ = true;
    }
    // A count of zero asks how many outputs there are; only then is `actual` required.
    if (celt == 0) {
      if (!actual) return E_POINTER;
      *actual = static_cast<ULONG>(outputs_.size());
      return S_OK;
    }
    if (!out) return E_POINTER;
    ULONG n = 0;
    // There is no cursor, so each call starts at the first output. With one output and celt 5, one
    // pointer is written, `actual` becomes 1 and the result is still S_OK.
    for (; n < celt && n < outputs_.size(); ++n) {
      out[n] = outputs_[n].Get();
      // The caller gets a reference of its own to release; outputs_ keeps the group's.
      out[n]->AddRef();
    }
    if (actual) *actual = n;
    return S_OK;
  }

 private:
  ProjectConfig* config_;
  DWORD type_;
  std::u16string display_;
  bool filled_ = false;
  std::vector<com::ComPtr<COutput>> outputs_;
};

}  // namespace

HRESULT MakeOutputGroup(ProjectConfig* config, DWORD type, IVsOutputGroup** group) {
  if (!group) return E_POINTER;
  *group = nullptr;
  // Only "Built" and "SourceFiles" are made.
  if (!config || (type != 1 && type != 4)) return E_FAIL;
  *group = com::Make<CConfigOutputGroup>(config, type, config->UiString(kKinds[type - 1].displayString)).Detach();
  return S_OK;
}

}  // namespace kx::launch
