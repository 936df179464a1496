#pragma once
// The environment's web browser.
#include "platform/com/unknown.h"
#include "platform/vsip/ui_shell.h"

struct IVsWebBrowsingService : IUnknown {
  KX_INTERFACE_ID("35299EEC-11EE-4518-9F08-401638D1D3BC", IUnknown);
  // ppFrame may be null.
  virtual HRESULT Navigate(LPCOLESTR lpszURL, DWORD dwNaviageFlags, IVsWindowFrame** ppFrame) = 0;
};

inline constexpr GUID SID_SVsWebBrowsingService = IVsWebBrowsingService::iid;
