#pragma once
// Told when the editor's preferences change, and the text manager's
// connection point for it.
#include "platform/com/unknown.h"
#include "platform/vsip/text_manager.h"

struct IVsTextManagerEvents : IUnknown {
  KX_INTERFACE_ID("5B1E2A3C-6D4F-4E8A-9B7C-0D1E2F3A4B96", IUnknown);
  // Any record may be null: only those given changed.
  virtual void OnUserPreferencesChanged(const VIEWPREFERENCES* pViewPrefs, const FRAMEPREFERENCES* pFramePrefs,
                                        const LANGPREFERENCES* pLangPrefs,
                                        const FONTCOLORPREFERENCES* pColorPrefs) = 0;
};

struct IVsTextManagerEventsAdvise : IUnknown {
  KX_INTERFACE_ID("6C2F3B4D-7E50-4F9B-AC8D-1E2F3A4B5CA7", IUnknown);
  // The cookie is never 0.
  virtual HRESULT AdviseTextManagerEvents(IVsTextManagerEvents* pSink, DWORD* pdwCookie) = 0;
  virtual HRESULT UnadviseTextManagerEvents(DWORD dwCookie) = 0;
};
