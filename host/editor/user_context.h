/*
 * Holds name and value pairs, each with a usage, in a plain list that callers fill through the COM
 * methods and the host can read directly; MonitorUserContext hands out new, empty ones.
 */
#pragma once
// UserContext: the help keywords of one context, and the service that makes them.
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/user_context.h"

namespace kx::host {

class UserContext final : public kx::com::Object<IVsUserContext> {
 public:
  struct Attribute {
    VSUSERCONTEXTATTRIBUTEUSAGE usage;
    std::u16string name;
    std::u16string value;
  };
  // This is the live list, so adding or removing an attribute can invalidate references to its
  // entries.
  const std::vector<Attribute>& attributes() const { return attributes_; }

  HRESULT AddAttribute(VSUSERCONTEXTATTRIBUTEUSAGE usage, LPCOLESTR szName, LPCOLESTR szValue) override;
  HRESULT RemoveAttribute(LPCOLESTR szName, LPCOLESTR szValue) override;
  HRESULT CountAttributes(LPCOLESTR pszName, BOOL fIncludeChildren, int* pc) override;
  // The index counts only attributes with the given name: for names k, m, k, index 1 of "k" is the
  // third entry.
  HRESULT GetAttribute(int iAttribute, LPCOLESTR pszName, BOOL fIncludeChildren, BSTR* pbstrName,
                       BSTR* pbstrValue) override;
  HRESULT GetAttributeUsage(int iAttribute, VSUSERCONTEXTATTRIBUTEUSAGE* pUsage) override;

 private:
  std::vector<const Attribute*> Matching(LPCOLESTR name) const;
  std::vector<Attribute> attributes_;
};

class MonitorUserContext final : public kx::com::Object<IVsMonitorUserContext> {
 public:
  HRESULT CreateEmptyContext(IVsUserContext** ppContext) override;
};

}  // namespace kx::host
