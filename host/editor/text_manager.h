#pragma once
// TextManager: the editor's language preferences, kept per language GUID.
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/text_manager.h"

namespace kx::host {

class TextManager final : public kx::com::Object<IVsTextManager> {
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

 private:
  std::vector<LANGPREFERENCES> languages_;
};

}  // namespace kx::host
