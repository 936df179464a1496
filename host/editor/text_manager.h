#pragma once
// TextManager: the editor's language preferences, kept per language GUID.
#include <vector>

#include "host/editor/hidden_text.h"

#include "platform/com/object.h"
#include "platform/vsip/text_manager.h"

namespace kx::host {

class TextManager final : public kx::com::Object<IVsTextManager, IVsHiddenTextManager> {
 public:
  // What a language gets before anyone sets its preferences: smart
  // indentation, 4-column indents and tabs, spaces inserted.
  static LANGPREFERENCES Defaults(const GUID& language);

  HRESULT GetUserPreferences(VIEWPREFERENCES* pViewPrefs, FRAMEPREFERENCES* pFramePrefs,
                             LANGPREFERENCES* pLangPrefs, FONTCOLORPREFERENCES* pColorPrefs) override;
  HRESULT SetUserPreferences(const VIEWPREFERENCES* pViewPrefs, const FRAMEPREFERENCES* pFramePrefs,
                             const LANGPREFERENCES* pLangPrefs, const FONTCOLORPREFERENCES* pColorPrefs) override;
  HRESULT NavigateToLineAndColumn(IVsTextLines* pBuffer, REFGUID guidDocViewType, LONG iStartRow,
                                  LONG iStartIndex, LONG iEndRow, LONG iEndIndex) override;

  // IVsHiddenTextManager: one session per buffer.
  HRESULT GetHiddenTextSession(IUnknown* punkBuffer, IVsHiddenTextSession** ppSession) override;
  HRESULT CreateHiddenTextSession(DWORD dwFlags, IUnknown* punkBuffer, IUnknown* pClient,
                                  IVsHiddenTextSession** ppSession) override;

 private:
  std::vector<LANGPREFERENCES> languages_;
  std::vector<kx::com::ComPtr<HiddenTextSession>> sessions_;
};

}  // namespace kx::host
