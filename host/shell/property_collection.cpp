// Automation services: property collections over an object's IDispatch, and the
// brackets an automation function that changes the environment runs between.
// Without type information a collection finds its properties by name only.
#include <atomic>

#include "host/shell/service_registry.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "platform/vsip/automation.h"

namespace kx::host {
namespace {

using kx::com::ComPtr;

// Holds the object and the property's name but no value, so each read or write goes to the object
// at that moment.
class PropertyByName final : public kx::com::Object<kx::com::Dual<Property>> {
 public:
  PropertyByName(IDispatch* object, std::u16string name) : object_(object), name_(std::move(name)) {}
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = kx::com::AllocBstr(name_);
    return S_OK;
  }
  HRESULT get_Value(VARIANT* value) override {
    if (!value) return E_POINTER;
    // The result is made empty first, so a failed read leaves the caller a valid variant. On
    // success Detach hands the content over, and v no longer frees it.
    VariantInit(value);
    kx::com::Variant v;
    HRESULT hr = kx::com::GetProperty(object_.Get(), name_, &v);
    if (SUCCEEDED(hr)) v.Detach(value);
    return hr;
  }
  HRESULT put_Value(VARIANT value) override {
    return kx::com::PutProperty(object_.Get(), name_, kx::com::Variant(value));
  }

 protected:
  const kx::com::DispatchTable<Property>& DispatchMembers() const override {
    // Id 0 is the default member in automation, so using the property object itself as a value
    // means Value. Its get and put share the id and are told apart by the kind of call.
    static const kx::com::DispatchTable<Property> table{
        kx::com::PropertyGet("Name", 1, &Property::get_Name),
        kx::com::PropertyGet("Value", 0, &Property::get_Value),
        kx::com::PropertyPut("Value", 0, &Property::put_Value)};
    return table;
  }

 private:
  ComPtr<IDispatch> object_;
  std::u16string name_;
};

class PropertyCollection final : public kx::com::Object<kx::com::Dual<Properties>> {
 public:
  explicit PropertyCollection(IDispatch* object) : object_(object) {}
  HRESULT Item(VARIANT index, IDispatch** property) override {
    if (!property) return E_POINTER;
    *property = nullptr;
    // Only a name can be looked up; a numeric index such as 1 is refused.
    if (index.vt != VT_BSTR) return E_INVALIDARG;
    DISPID id;
    // The id is not kept. The lookup is there so that an unknown name fails here and not at the
    // first read of the property.
    if (FAILED(kx::com::GetDispId(object_.Get(), kx::com::BstrView(index.bstrVal), &id))) return E_INVALIDARG;
    auto p = kx::com::Make<PropertyByName>(object_.Get(), std::u16string(kx::com::BstrView(index.bstrVal)));
    *property = p.Detach();
    return S_OK;
  }
  // The count is set to 0 even though the call fails, so a caller that ignores the result does not
  // read an unset value.
  HRESULT get_Count(LONG* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT _NewEnum(IUnknown** e) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }

 protected:
  const kx::com::DispatchTable<Properties>& DispatchMembers() const override {
    // Item has the default id 0, so a collection can be indexed directly. _NewEnum sits under the
    // standard id that enumerating clients ask for, and they get its E_NOTIMPL.
    static const kx::com::DispatchTable<Properties> table{
        kx::com::Method("Item", 0, &Properties::Item), kx::com::PropertyGet("Count", 1, &Properties::get_Count),
        kx::com::Method("_NewEnum", DISPID_NEWENUM, &Properties::_NewEnum)};
    return table;
  }

 private:
  ComPtr<IDispatch> object_;
};

// Counts how deeply automation functions are nested, with one counter per service object shared by
// all its callers. Enter, Enter, Exit leaves 1, so the outer function still counts as running.
class Extensibility final : public kx::com::Object<IVsExtensibility> {
 public:
  HRESULT GetProperties(IUnknown*, IDispatch* object, Properties** props) override {
    if (!props) return E_POINTER;
    *props = nullptr;
    if (!object) return E_INVALIDARG;
    *props = kx::com::Make<PropertyCollection>(object).Detach();
    return S_OK;
  }
  HRESULT EnterAutomationFunction() override {
    ++depth_;
    return S_OK;
  }
  HRESULT ExitAutomationFunction() override {
    // An exit without a matching enter is refused, so that a stray call does not take the count to
    // -1 and spoil later nesting.
    if (depth_ == 0) return E_UNEXPECTED;
    --depth_;
    return S_OK;
  }
  // Gives the nesting depth, not a plain yes or no: 0 means outside, 2 means one function inside
  // another.
  HRESULT IsInAutomationFunction(LONG* depth) override {
    if (!depth) return E_POINTER;
    *depth = depth_;
    return S_OK;
  }

 private:
  std::atomic<LONG> depth_{0};
};

const ServiceRegistration registration{SID_SVsExtensibility, [](Environment&) -> ComPtr<IUnknown> {
  return kx::com::Make<Extensibility>();
}};

}  // namespace
}  // namespace kx::host
