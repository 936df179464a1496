/*
 * Turns the Python side's answers about locals and expressions into debugger records or UTF-8
 * rows. Children and ListChildren both fetch through Items, which picks the source of the list,
 * and then build their own output. MakeChild gives an expandable entry a property that carries its
 * full name as an expression, so a deeper level is another request by that name. The requester is
 * taken once, at construction, and without it the listings fail.
 */
#include "debughost/properties/property.h"

#include <vector>

#include "debughost/engine/enumerators.h"
#include "debughost/properties/value_text.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/codepage.h"
#include "requester/irequester.h"
#include "requester/irequester_ex.h"

namespace debughost {

using kx::com::AllocBstr;
using kx::com::Bstr;
using kx::com::BstrView;
using kx::com::ComPtr;

// A session that has no requester leaves requester_ empty: construction still succeeds, and Items
// reports E_FAIL later.
CProperty::CProperty(IInterp* session, Fields fields) : session_(session), fields_(std::move(fields)) {
  if (session_) session_->GetRequester(requester_.Put());
}

CProperty::~CProperty() = default;

// The name stays empty because Items asks for this list by context and frame, not by an
// expression.
ComPtr<CProperty> CProperty::MakeLocalsRoot(IInterp* session, LONG frameIndex) {
  Fields f;
  f.context = u"locals";
  f.expandable = true;
  f.frameIndex = frameIndex;
  return kx::com::Make<CProperty>(session, std::move(f));
}

// Fills just the fields asked for and marks each in dwFields, so the caller must look there before
// it reads a member. Nothing is fetched here: the texts are those stored at construction.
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
    // The record hands out a counted reference that its receiver releases. Without the AddRef that
    // release would take away a reference someone else holds.
    info->pProperty = this;
    AddRef();
    info->dwFields |= DEBUGPROP_INFO_PROP;
  }
  return S_OK;
}

// A null value is assigned as an empty text, and every failure is reported as E_FAIL. AssignValue
// also drops the frames and locals read ahead.
HRESULT CProperty::SetValueAsString(LPCOLESTR value, DWORD, DWORD) {
  if (!session_) return E_FAIL;
  std::u16string lhs = fields_.name;
  HRESULT hr = session_->AssignValue(lhs.c_str(), u"", value ? value : u"");
  return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT CProperty::EnumChildren(DEBUGPROP_INFO_FLAGS fields, DWORD radix, REFGUID, DBG_ATTRIB_FLAGS,
                                LPCOLESTR, DWORD, IEnumDebugPropertyInfo2** children) {
  return Children(fields, radix, 0, -1, children);
}

HRESULT CProperty::EnumChildPage(DEBUGPROP_INFO_FLAGS fields, DWORD radix, LONG start, LONG count,
                                 IEnumDebugPropertyInfo2** children) {
  // A negative count must stop here, since Items would take it as a request for the whole list.
  if (count < 0 || start < 0) return E_INVALIDARG;
  return Children(fields, radix, start, count, children);
}

HRESULT CProperty::GetChildCount(LONG* count, BOOL* indexed) {
  if (!count || !indexed) return E_POINTER;
  *count = fields_.childCount;
  *indexed = fields_.indexed ? TRUE : FALSE;
  // With S_FALSE the count written is the negative "not told" mark, not a number of children.
  return fields_.childCount >= 0 ? S_OK : S_FALSE;
}

// Tries the locals read ahead, then the extended calls, then the base protocol. Success with no
// items is a valid answer, which the callers turn into S_FALSE.
HRESULT CProperty::Items(LONG start, LONG count, std::vector<RequesterProperty>* items) {
  if (!requester_) return E_FAIL;
  // The service's list, with child counts when it has the calls beyond the base
  // protocol (a page needs them).
  const SHORT frame = static_cast<SHORT>(fields_.frameIndex);
  ComPtr<IRequesterEx> ex;
  requester_->QueryInterface(KX_IID_PPV_ARGS(ex.Put()));
  // The order of the tests matters: taking the locals moves them out of the session, so it must
  // come last. A second listing finds none there and asks the service.
  if (fields_.context == u"locals" && count < 0 && session_ &&
      session_->TakeAheadLocals(fields_.frameIndex, items))
    return S_OK;  // brought along by the resume that made this stop
  if (ex)
    return fields_.context == u"expression"
               ? ex->getChildrenPage(frame, Bstr(fields_.name), start, count, items)
               : ex->getContextEx(Bstr(fields_.context), frame, items);
  // The base calls take no range, so a page is refused rather than answered with the full list.
  if (count >= 0) return E_NOTIMPL;
  kx::com::SafeArray list;
  HRESULT hr;
  if (fields_.context == u"expression")
    hr = requester_->getChildrenInfos(frame, Bstr(fields_.name), 0, list.Put());
  else
    hr = requester_->getContext(Bstr(fields_.context), frame, 0, list.Put());
  if (SUCCEEDED(hr) && list.Count() > 0) {
    kx::com::SafeArrayData data(list.Get());
    if (!data.Ok()) return E_FAIL;
    const COMPropertyInfo* rows = data.As<COMPropertyInfo>();
    items->reserve(list.Count());
    // The texts are copied because the rows belong to the array, which is gone after this call.
    // These rows bring no child count, hence -1 and not indexed.
    for (ULONG i = 0; i < list.Count(); ++i)
      items->push_back({std::u16string(BstrView(rows[i].name)),
                        std::u16string(BstrView(rows[i].fullname)),
                        std::u16string(BstrView(rows[i].PropValue)),
                        std::u16string(BstrView(rows[i].PropType)), rows[i].hasChildren != 0,
                        -1, false});
  }
  return hr;
}

// The child's name is the item's full name, not its short one: an item "b" with full name "a.b"
// must be asked for as "a.b" when it is expanded or assigned to.
ComPtr<IDebugProperty2> CProperty::MakeChild(const RequesterProperty& item) {
  Fields child;
  child.name = item.fullName;
  child.context = u"expression";
  child.frameIndex = fields_.frameIndex;
  child.childCount = item.childCount;
  child.indexed = item.indexed;
  return kx::com::Make<CProperty>(session_.Get(), std::move(child));
}

HRESULT CProperty::Children(DEBUGPROP_INFO_FLAGS fields, DWORD radix, LONG start, LONG count,
                            IEnumDebugPropertyInfo2** children) {
  if (!children) return E_POINTER;
  *children = nullptr;
  std::vector<RequesterProperty> items;
  HRESULT hr = Items(start, count, &items);
  if (FAILED(hr)) return hr;
  // The caller gets a null enumerator along with S_FALSE, so it must not use the result on any
  // success code.
  if (items.empty()) return S_FALSE;

  std::vector<DEBUG_PROPERTY_INFO> records;
  records.reserve(items.size());
  for (const RequesterProperty& item : items) {
    const bool expandable = item.hasChildren;
    DEBUG_PROPERTY_INFO r{};
    if (fields & DEBUGPROP_INFO_FULLNAME) {
      r.bstrFullName = AllocBstr(item.fullName);
      r.dwFields |= DEBUGPROP_INFO_FULLNAME;
    }
    if (fields & DEBUGPROP_INFO_NAME) {
      r.bstrName = AllocBstr(item.name);
      r.dwFields |= DEBUGPROP_INFO_NAME;
    }
    if (fields & DEBUGPROP_INFO_TYPE) {
      r.bstrType = AllocBstr(item.type);
      r.dwFields |= DEBUGPROP_INFO_TYPE;
    }
    if (fields & DEBUGPROP_INFO_VALUE) {
      r.bstrValue = radix == 16 ? AllocBstr(ValueForRadix(item.value, radix)) : AllocBstr(item.value);
      r.dwFields |= DEBUGPROP_INFO_VALUE;
    }
    if (fields & DEBUGPROP_INFO_ATTRIB) {
      // Entries of a list are changed through an expression, not in place.
      r.dwAttrib = DBG_ATTRIB_VALUE_READONLY | (expandable ? DBG_ATTRIB_OBJ_IS_EXPANDABLE : 0);
      r.dwFields |= DEBUGPROP_INFO_ATTRIB;
    }
    // A plain value has no property and its flag stays unset. For an expandable one, Detach passes
    // the reference on to the record.
    if ((fields & DEBUGPROP_INFO_PROP) && expandable) {
      r.pProperty = MakeChild(item).Detach();
      r.dwFields |= DEBUGPROP_INFO_PROP;
    }
    // This copies the raw pointers, so the strings and the property now belong to the copy in the
    // vector, and r must not free them.
    records.push_back(r);
  }
  *children = kx::com::Make<CEnumPropertyInfo>(std::move(records)).Detach();
  return S_OK;
}

// The rows are cleared before anything can fail, so a caller never sees those of an earlier call.
// The start is checked only for a page, where count is not negative.
HRESULT CProperty::ListChildren(DWORD radix, LONG start, LONG count, std::vector<PropertyRow>* rows) {
  if (!rows) return E_POINTER;
  rows->clear();
  if (count >= 0 && start < 0) return E_INVALIDARG;
  std::vector<RequesterProperty> items;
  HRESULT hr = Items(start, count, &items);
  if (FAILED(hr)) return hr;
  rows->resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const RequesterProperty& item = items[i];
    PropertyRow& row = (*rows)[i];
    row.name = win::Utf16ToUtf8(item.name);
    row.fullName = item.fullName == item.name ? row.name : win::Utf16ToUtf8(item.fullName);
    // The view may point into the temporary string from ValueForRadix, which lives until the end
    // of this statement; keeping the view in a variable would leave it dangling.
    row.value = win::Utf16ToUtf8(radix == 16 ? std::u16string_view(ValueForRadix(item.value, radix))
                                              : std::u16string_view(item.value));
    row.type = win::Utf16ToUtf8(item.type);
    row.expandable = item.hasChildren;
    row.childCount = item.childCount;
    row.indexed = item.indexed;
    if (row.expandable) row.property = MakeChild(item);
  }
  return rows->empty() ? S_FALSE : S_OK;
}

}  // namespace debughost
