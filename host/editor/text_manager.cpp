#include "host/editor/text_manager.h"

#include <algorithm>

namespace kx::host {

LANGPREFERENCES TextManager::Defaults(const GUID& language) {
  LANGPREFERENCES p{};
  p.guidLang = language;
  p.fShowCompletion = 1;
  p.fShowSmartIndent = 1;
  p.fAutoListMembers = 1;
  p.fAutoListParams = 1;
  p.fInsertTabs = 0;
  p.uTabSize = 4;
  p.uIndentSize = 4;
  p.IndentStyle = vsIndentStyleSmart;
  return p;
}

HRESULT TextManager::GetUserPreferences(VIEWPREFERENCES*, FRAMEPREFERENCES*, LANGPREFERENCES* pLangPrefs,
                                        FONTCOLORPREFERENCES*) {
  if (!pLangPrefs) return S_OK;
  auto it = std::find_if(languages_.begin(), languages_.end(),
                         [&](const LANGPREFERENCES& p) { return p.guidLang == pLangPrefs->guidLang; });
  *pLangPrefs = it == languages_.end() ? Defaults(pLangPrefs->guidLang) : *it;
  return S_OK;
}

HRESULT TextManager::SetUserPreferences(const VIEWPREFERENCES*, const FRAMEPREFERENCES*,
                                        const LANGPREFERENCES* pLangPrefs, const FONTCOLORPREFERENCES*) {
  if (!pLangPrefs) return S_OK;
  // A tab or indent of 0 columns would make every width meaningless.
  if (pLangPrefs->uTabSize == 0 || pLangPrefs->uIndentSize == 0 || pLangPrefs->IndentStyle < 0 ||
      pLangPrefs->IndentStyle > vsIndentStyleSmart)
    return E_INVALIDARG;
  auto it = std::find_if(languages_.begin(), languages_.end(),
                         [&](const LANGPREFERENCES& p) { return p.guidLang == pLangPrefs->guidLang; });
  if (it == languages_.end())
    languages_.push_back(*pLangPrefs);
  else
    *it = *pLangPrefs;
  return S_OK;
}

HRESULT TextManager::NavigateToLineAndColumn(IVsTextLines*, REFGUID, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }

}  // namespace kx::host
