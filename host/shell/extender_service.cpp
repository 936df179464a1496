// The extender service: no package of this environment adds extenders, so every
// object has none.
#include "host/shell/service_registry.h"
#include "platform/com/object.h"
#include "platform/com/safearray.h"
#include "platform/vsip/automation.h"

namespace kx::host {
namespace {

class ExtenderService final : public kx::com::Object<ObjectExtenders> {
 public:
  HRESULT GetExtender(BSTR, BSTR, IUnknown*, IDispatch** extender) override {
    if (!extender) return E_POINTER;
    *extender = nullptr;
    return E_INVALIDARG;  // no extender by that name
  }
  HRESULT GetExtenderNames(BSTR, IUnknown*, VARIANT* names) override {
    if (!names) return E_POINTER;
    VariantInit(names);
    SAFEARRAYBOUND bound{0, 0};
    names->parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
    if (!names->parray) return E_OUTOFMEMORY;
    names->vt = VT_ARRAY | VT_VARIANT;
    return S_OK;
  }
};

const ServiceRegistration registration{SID_SObjectExtenders, [](Environment&) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<ExtenderService>();
}};

}  // namespace
}  // namespace kx::host
