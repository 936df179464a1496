#include "debughost/properties/property.h"

#include <vector>

#include "debughost/engine/enumerators.h"
#include "debughost/properties/value_text.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "requester/irequester.h"

namespace debughost {

using kx::com::AllocBstr;
using kx::com::Bstr;
using kx::com::BstrView;
using kx::com::ComPtr;

CProperty::CProperty(IInterp* session, Fields fields) : session_(session), fields_(std::move(fields)) {
  if (session_) session_->GetRequester(requester_.Put());
}

CProperty::~CProperty() = default;

ComPtr<CProperty> CProperty::MakeLocalsRoot(IInterp* session, LONG frameIndex) {
  Fields f;
  f.context = u"locals";
  f.expandable = true;
  f.frameIndex = frameIndex;
  return kx::com::Make<CProperty>(session, std::move(f));
}

HRESULT CProperty::GetPropertyInfo(DEBUGPROP_INFO_FLAGS fields, DWORD radix, DWORD,
                                   IDebugReference2**, DWORD, DEBUG_PROPERTY_INFO* info) {
  if (!info) return E_INVALIDARG;
  *info = {};
  if (fields & DEBUGPROP_INFO_FULLNAME) {
    info->bstrFullName = AllocBstr(fields_.name);
    info->dwFields |= DEBUGPROP_INFO_FULLNAME;
  }
  if (fields & DEBUGPROP_INFO_NAME) {
    info->bstrName = AllocBstr(fields_.name);
    info->dwFields |= DEBUGPROP_INFO_NAME;
  }
  if (fields & DEBUGPROP_INFO_TYPE) {
    info->bstrType = AllocBstr(fields_.type);
    info->dwFields |= DEBUGPROP_INFO_TYPE;
  }
  if (fields & DEBUGPROP_INFO_VALUE) {
    info->bstrValue = AllocBstr(ValueForRadix(fields_.value, radix));
    info->dwFields |= DEBUGPROP_INFO_VALUE;
  }
  if (fields & DEBUGPROP_INFO_ATTRIB) {
    info->dwAttrib = (fields_.expandable ? DBG_ATTRIB_OBJ_IS_EXPANDABLE : 0) | fields_.extraAttributes;
    info->dwFields |= DEBUGPROP_INFO_ATTRIB;
  }
  if (fields & DEBUGPROP_INFO_PROP) {
    info->pProperty = this;
    AddRef();
    info->dwFields |= DEBUGPROP_INFO_PROP;
  }
  return S_OK;
}

HRESULT CProperty::SetValueAsString(LPCOLESTR value, DWORD, DWORD) {
  if (!session_) return E_FAIL;
  std::u16string lhs = fields_.name;
  HRESULT hr = session_->AssignValue(lhs.c_str(), u"", value ? value : u"");
  return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT CProperty::EnumChildren(DEBUGPROP_INFO_FLAGS fields, DWORD radix, REFGUID, DBG_ATTRIB_FLAGS,
                                LPCOLESTR, DWORD, IEnumDebugPropertyInfo2** children) {
  if (!children) return E_POINTER;
  *children = nullptr;
  if (!requester_) return E_FAIL;

  const SHORT frame = static_cast<SHORT>(fields_.frameIndex);
  kx::com::SafeArray list;
  HRESULT hr;
  if (fields_.context == u"expression")
    hr = requester_->getChildrenInfos(frame, Bstr(fields_.name), 0, list.Put());
  else
    hr = requester_->getContext(Bstr(fields_.context), frame, 0, list.Put());
  if (FAILED(hr)) return hr;
  if (list.Count() == 0) return S_FALSE;

  kx::com::SafeArrayData data(list.Get());
  if (!data.Ok()) return E_FAIL;
  const COMPropertyInfo* items = data.As<COMPropertyInfo>();
  std::vector<DEBUG_PROPERTY_INFO> records;
  records.reserve(list.Count());
  for (ULONG i = 0; i < list.Count(); ++i) {
    const COMPropertyInfo& item = items[i];
    const bool expandable = item.hasChildren != 0;
    DEBUG_PROPERTY_INFO r{};
    if (fields & DEBUGPROP_INFO_FULLNAME) {
      r.bstrFullName = kx::com::CopyBstr(item.fullname);
      r.dwFields |= DEBUGPROP_INFO_FULLNAME;
    }
    if (fields & DEBUGPROP_INFO_NAME) {
      r.bstrName = kx::com::CopyBstr(item.name);
      r.dwFields |= DEBUGPROP_INFO_NAME;
    }
    if (fields & DEBUGPROP_INFO_TYPE) {
      r.bstrType = kx::com::CopyBstr(item.PropType);
      r.dwFields |= DEBUGPROP_INFO_TYPE;
    }
    if (fields & DEBUGPROP_INFO_VALUE) {
      r.bstrValue = AllocBstr(ValueForRadix(BstrView(item.PropValue), radix));
      r.dwFields |= DEBUGPROP_INFO_VALUE;
    }
    if (fields & DEBUGPROP_INFO_ATTRIB) {
      // Entries of a list are changed through an expression, not in place.
      r.dwAttrib = DBG_ATTRIB_VALUE_READONLY | (expandable ? DBG_ATTRIB_OBJ_IS_EXPANDABLE : 0);
      r.dwFields |= DEBUGPROP_INFO_ATTRIB;
    }
    if ((fields & DEBUGPROP_INFO_PROP) && expandable) {
      Fields child;
      child.name = std::u16string(BstrView(item.fullname));
      child.context = u"expression";
      child.frameIndex = fields_.frameIndex;
      r.pProperty = kx::com::Make<CProperty>(session_.Get(), std::move(child)).Detach();
      r.dwFields |= DEBUGPROP_INFO_PROP;
    }
    records.push_back(r);
  }
  *children = kx::com::Make<CEnumPropertyInfo>(std::move(records)).Detach();
  return S_OK;
}

}  // namespace debughost
