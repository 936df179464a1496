#pragma once
// CProperty: a value the debugger shows. Its value, type and children come from the
// Python side; the engine only turns the answers into records.
#include <string>
#include <vector>

#include "debughost/module/host_module.h"
#include "debughost/properties/property_pages.h"
#include "debughost/session/interp.h"
#include "platform/ad7/ad7.h"
#include "platform/com/object.h"

struct IRequester;
struct RequesterProperty;

namespace debughost {

class CProperty : public kx::com::Object<IDebugProperty2, IPropertyPages> {
 public:
  struct Fields {
    std::u16string name;  // name and full name; the expression for children and assignment
    std::u16string context;  // "locals" for a frame's root, "expression" otherwise
    std::u16string type;
    std::u16string value;
    bool expandable = false;
    LONG frameIndex = 0;
    DBG_ATTRIB_FLAGS extraAttributes = 0;  // DBG_ATTRIB_VALUE_ERROR for a failed evaluation
    LONG childCount = -1;  // what the program told of a container; -1: not told
    bool indexed = false;
  };
  CProperty(IInterp* session, Fields fields);
  ~CProperty() override;

  // The root of a frame's local variables: no name, expandable.
  static kx::com::ComPtr<CProperty> MakeLocalsRoot(IInterp* session, LONG frameIndex);

  HRESULT GetPropertyInfo(DEBUGPROP_INFO_FLAGS fields, DWORD radix, DWORD timeout,
                          IDebugReference2** args, DWORD argCount,
                          DEBUG_PROPERTY_INFO* info) override;
  HRESULT SetValueAsString(LPCOLESTR value, DWORD radix, DWORD timeout) override;
  HRESULT EnumChildren(DEBUGPROP_INFO_FLAGS fields, DWORD radix, REFGUID filter,
                       DBG_ATTRIB_FLAGS attributeFilter, LPCOLESTR nameFilter, DWORD timeout,
                       IEnumDebugPropertyInfo2** children) override;
  HRESULT SetValueAsReference(IDebugReference2**, DWORD, IDebugReference2*, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT GetParent(IDebugProperty2**) override { return E_NOTIMPL; }
  HRESULT GetDerivedMostProperty(IDebugProperty2**) override { return E_NOTIMPL; }
  HRESULT GetMemoryBytes(IDebugMemoryBytes2**) override { return E_NOTIMPL; }
  HRESULT GetMemoryContext(IDebugMemoryContext2**) override { return E_NOTIMPL; }
  HRESULT GetSize(DWORD*) override { return E_NOTIMPL; }
  HRESULT GetReference(IDebugReference2**) override { return E_NOTIMPL; }
  HRESULT GetExtendedInfo(REFGUID, VARIANT*) override { return E_NOTIMPL; }

  // IPropertyPages
  HRESULT GetChildCount(LONG* count, BOOL* indexed) override;
  HRESULT EnumChildPage(DEBUGPROP_INFO_FLAGS fields, DWORD radix, LONG start, LONG count,
                        IEnumDebugPropertyInfo2** children) override;
  HRESULT ListChildren(DWORD radix, LONG start, LONG count, std::vector<PropertyRow>* rows) override;

  const Fields& fields() const { return fields_; }

 private:
  HRESULT Children(DEBUGPROP_INFO_FLAGS fields, DWORD radix, LONG start, LONG count,
                   IEnumDebugPropertyInfo2** children);
  // The service's listing of the children (all when count < 0).
  HRESULT Items(LONG start, LONG count, std::vector<RequesterProperty>* items);
  kx::com::ComPtr<IDebugProperty2> MakeChild(const RequesterProperty& item);

  kx::com::ComPtr<IInterp> session_;
  kx::com::ComPtr<IRequester> requester_;  // taken from the session when made
  Fields fields_;
  HostObjectLock lock_;
};

}  // namespace debughost
