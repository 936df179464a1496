/*
 * Stores attributes in the order they were added, duplicates included, and looks them up by name,
 * where a null name matches every one. Counting and reading share Matching, so the indexes below a
 * count are valid for GetAttribute with the same name.
 */
#include "host/editor/user_context.h"

#include <algorithm>

#include "platform/com/bstr.h"

namespace kx::host {

HRESULT UserContext::AddAttribute(VSUSERCONTEXTATTRIBUTEUSAGE usage, LPCOLESTR szName, LPCOLESTR szValue) {
  if (!szName || !szValue) return E_INVALIDARG;
  attributes_.push_back({usage, szName, szValue});
  return S_OK;
}

// A null argument matches anything, so two nulls empty the list. Removing nothing is still S_OK.
HRESULT UserContext::RemoveAttribute(LPCOLESTR szName, LPCOLESTR szValue) {
  std::erase_if(attributes_, [&](const Attribute& a) {
    return (!szName || a.name == szName) && (!szValue || a.value == szValue);
  });
  return S_OK;
}

// The pointers lead into attributes_, so they hold only until the next add or remove.
std::vector<const UserContext::Attribute*> UserContext::Matching(LPCOLESTR name) const {
  std::vector<const Attribute*> out;
  for (const auto& a : attributes_)
    if (!name || a.name == name) out.push_back(&a);
  return out;
}

HRESULT UserContext::CountAttributes(LPCOLESTR pszName, BOOL, int* pc) {
  if (!pc) return E_POINTER;
  *pc = static_cast<int>(Matching(pszName).size());
  return S_OK;
}

HRESULT UserContext::GetAttribute(int iAttribute, LPCOLESTR pszName, BOOL, BSTR* pbstrName, BSTR* pbstrValue) {
  if (!pbstrName || !pbstrValue) return E_POINTER;
  *pbstrName = *pbstrValue = nullptr;
  auto found = Matching(pszName);
  if (iAttribute < 0 || iAttribute >= static_cast<int>(found.size())) return E_INVALIDARG;
  *pbstrName = kx::com::AllocBstr(found[iAttribute]->name);
  *pbstrValue = kx::com::AllocBstr(found[iAttribute]->value);
  return S_OK;
}

// The index runs over the whole list, not over one name's matches as in GetAttribute.
HRESULT UserContext::GetAttributeUsage(int iAttribute, VSUSERCONTEXTATTRIBUTEUSAGE* pUsage) {
  if (!pUsage) return E_POINTER;
  if (iAttribute < 0 || iAttribute >= static_cast<int>(attributes_.size())) return E_INVALIDARG;
  *pUsage = attributes_[iAttribute].usage;
  return S_OK;
}

// The new object's first reference passes to the caller.
HRESULT MonitorUserContext::CreateEmptyContext(IVsUserContext** ppContext) {
  if (!ppContext) return E_POINTER;
  *ppContext = new UserContext();
  return S_OK;
}

}  // namespace kx::host
