// The environment's root automation object: what `DTE` of every automation object
// answers. It names the environment; the rest of its model is not offered here.
#include "host/shell/service_registry.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "platform/vsip/automation.h"

namespace kx::host {
namespace {

class RootAutomation final : public kx::com::Object<kx::com::Dual<DTE>> {
 public:
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = kx::com::AllocBstr(u"Kestrix");
    return S_OK;
  }
  HRESULT get_Version(BSTR* version) override {
    if (!version) return E_POINTER;
    *version = kx::com::AllocBstr(u"7.1");
    return S_OK;
  }

 protected:
  const kx::com::DispatchTable<DTE>& DispatchMembers() const override {
    static const kx::com::DispatchTable<DTE> table{kx::com::PropertyGet("Name", 0, &DTE::get_Name),
                                                   kx::com::PropertyGet("Version", 1, &DTE::get_Version)};
    return table;
  }
};

const ServiceRegistration registration{SID_SDTE, [](Environment&) -> kx::com::ComPtr<IUnknown> {
  auto dte = kx::com::Make<RootAutomation>();
  return kx::com::ComPtr<IUnknown>(dte->GetUnknown());
}};

}  // namespace
}  // namespace kx::host
