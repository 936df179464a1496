#pragma once
// Help context: the keywords that F1 and the dynamic help window look up.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/vsip/text_lines.h"

enum VSUSERCONTEXTATTRIBUTEUSAGE : int {
  VSUC_Usage_Filter = 0,
  VSUC_Usage_Lookup = 1,
  VSUC_Usage_LookupF1 = 2,
};

struct IVsUserContext : IUnknown {
  KX_INTERFACE_ID("761081DF-D45F-4683-9B9E-1B7241E56F5C", IUnknown);
  virtual HRESULT AddAttribute(VSUSERCONTEXTATTRIBUTEUSAGE usage, LPCOLESTR szName, LPCOLESTR szValue) = 0;
  // Null name and value remove every attribute.
  virtual HRESULT RemoveAttribute(LPCOLESTR szName, LPCOLESTR szValue) = 0;
  virtual HRESULT CountAttributes(LPCOLESTR pszName, BOOL fIncludeChildren, int* pc) = 0;
  // The attribute at index (in the order added), usage and both texts.
  virtual HRESULT GetAttribute(int iAttribute, LPCOLESTR pszName, BOOL fIncludeChildren, BSTR* pbstrName,
                               BSTR* pbstrValue) = 0;
  virtual HRESULT GetAttributeUsage(int iAttribute, VSUSERCONTEXTATTRIBUTEUSAGE* pUsage) = 0;
};

// The environment's help-context service.
struct IVsMonitorUserContext : IUnknown {
  KX_INTERFACE_ID("9C074FDB-3D7D-4512-9604-72B3B0A5F609", IUnknown);
  virtual HRESULT CreateEmptyContext(IVsUserContext** ppContext) = 0;
};
inline constexpr GUID SID_SVsMonitorUserContext = IVsMonitorUserContext::iid;

// On a language service: the keywords for the caret or selection of a buffer.
struct IVsLanguageContextProvider : IUnknown {
  KX_INTERFACE_ID("0E4FB4D3-F4E7-4C4B-9A68-AB5B4A4A5E0C", IUnknown);
  virtual HRESULT UpdateLanguageContext(DWORD dwHint, IVsTextLines* pBuffer, TextSpan* ptsSelection,
                                        IVsUserContext* pUC) = 0;
};

struct IVsProvideUserContext : IUnknown {
  KX_INTERFACE_ID("BB9E5AF8-0D5B-4C24-9C28-E2C7B9E3C1D5", IUnknown);
  virtual HRESULT GetUserContext(IVsUserContext** ppctx) = 0;
};
