/*
 * Keeps two small lists, searched from front to back: language preferences by GUID, and
 * hidden-text sessions by buffer identity. A language that was never set gets computed defaults,
 * which are not stored. Creating a session goes through the lookup first, and that is what keeps
 * one session per buffer.
 */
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
  // The caller fills in guidLang to choose the language; the whole struct is then overwritten.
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
  // Replacing the entry in place keeps one per GUID, so the lookup cannot find an outdated one.
  if (it == languages_.end())
    languages_.push_back(*pLangPrefs);
  else
    *it = *pLangPrefs;
  return S_OK;
}

HRESULT TextManager::NavigateToLineAndColumn(IVsTextLines*, REFGUID, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }

namespace {

// A buffer is known by its IUnknown identity.
IUnknown* Identity(IUnknown* p) {
  kx::com::ComPtr<IUnknown> id;
  // COM returns the same IUnknown pointer for an object whichever interface is asked, so two
  // different interface pointers to one buffer compare equal here. Null input or a failed query
  // gives null.
  if (!p || FAILED(p->QueryInterface(IID_IUnknown, id.PutVoid()))) return nullptr;
  return id.Get();
}

}  // namespace

HRESULT TextManager::GetHiddenTextSession(IUnknown* punkBuffer, IVsHiddenTextSession** ppSession) {
  if (!ppSession) return E_POINTER;
  *ppSession = nullptr;
  IUnknown* id = Identity(punkBuffer);
  if (!id) return E_INVALIDARG;
  // Sessions that no longer have a buffer are removed here, at lookup, before the search.
  std::erase_if(sessions_, [](const auto& s) { return !s->buffer(); });
  for (const auto& s : sessions_)
    if (s->buffer() == id) {
      *ppSession = s.Get();
      s->AddRef();
      return S_OK;
    }
  // S_FALSE means a valid buffer without a session, which CreateHiddenTextSession tells apart from
  // errors.
  return S_FALSE;
}

HRESULT TextManager::CreateHiddenTextSession(DWORD, IUnknown* punkBuffer, IUnknown*, IVsHiddenTextSession** ppSession) {
  if (!ppSession) return E_POINTER;
  HRESULT hr = GetHiddenTextSession(punkBuffer, ppSession);
  // An existing session or an error goes straight back; only S_FALSE leads on to creation.
  if (hr != S_FALSE) return hr;
  auto session = kx::com::Make<HiddenTextSession>(Identity(punkBuffer));
  sessions_.push_back(session);
  *ppSession = session.Detach();  // the list holds its own reference
  return S_OK;
}

}  // namespace kx::host
