#pragma once
// IVsLanguageInfo: what the editor asks a language service for a buffer.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/vsip/colorizer.h"
#include "platform/vsip/text_lines.h"

struct IVsCodeWindow;
struct IVsCodeWindowManager;

struct IVsLanguageInfo : IUnknown {
  KX_INTERFACE_ID("F91395D4-8D21-45D1-A776-9F84B797D090", IUnknown);
  virtual HRESULT GetLanguageName(BSTR* bstrName) = 0;
  // Extensions separated by semicolons, each with its dot.
  virtual HRESULT GetFileExtensions(BSTR* pbstrExtensions) = 0;
  virtual HRESULT GetColorizer(IVsTextLines* pBuffer, IVsColorizer** ppColorizer) = 0;
  virtual HRESULT GetCodeWindowManager(IVsCodeWindow* pCodeWin, IVsCodeWindowManager** ppCodeWinMgr) = 0;
};
