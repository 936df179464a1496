#include "debughost/frames/debug_context.h"

namespace debughost {

CDebugContext::CDebugContext(std::u16string_view file, TEXT_POSITION begin,
                             std::u16string_view language)
    : file_(file), begin_(begin), language_(language) {}

HRESULT CDebugContext::GetLanguageInfo(BSTR* language, GUID* languageId) {
  if (!language || !languageId) return E_INVALIDARG;
  *language = language_.Copy();
  *languageId = GUID_NULL;
  return S_OK;
}

HRESULT CDebugContext::GetDocumentContext(IDebugDocumentContext2** context) {
  if (!context) return E_POINTER;
  *context = AsDocumentContext();
  AddRef();
  return S_OK;
}

HRESULT CDebugContext::GetName(GETNAME_TYPE, BSTR* name) {
  if (!name) return E_POINTER;
  *name = file_.Copy();
  return S_OK;
}

// A line is the smallest unit here: the statement and the source both begin and end
// at the begin position.
HRESULT CDebugContext::GetStatementRange(TEXT_POSITION* begin, TEXT_POSITION* end) {
  if (begin) *begin = begin_;
  if (end) *end = begin_;
  return S_OK;
}

HRESULT CDebugContext::GetSourceRange(TEXT_POSITION* begin, TEXT_POSITION* end) {
  return GetStatementRange(begin, end);
}

}  // namespace debughost
