/*
 * Answers the debugger's questions about one frame by handing out other objects. The source
 * position comes from the shared CDebugContext, while expressions and locals come from new objects
 * tied to the session and the frame index.
 */
#include "debughost/frames/stack_frame.h"

#include "debughost/frames/debug_context.h"
#include "debughost/properties/expression_context.h"
#include "debughost/properties/property.h"

namespace debughost {

CStackFrame::CStackFrame(CDebugContext* context, IInterp* session, std::string file, LONG line,
                         LONG frameIndex, std::u16string_view language)
    : context_(context),
      session_(session),
      file_(std::move(file)),
      line_(line),
      frameIndex_(frameIndex),
      language_(language) {
  // The context is a raw pointer and may be null, so its reference is counted by hand and given
  // back in the destructor.
  if (context_) context_->AddRef();
}

CStackFrame::~CStackFrame() {
  if (context_) context_->Release();
}

HRESULT CStackFrame::GetDocumentContext(IDebugDocumentContext2** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  if (!context_) return E_FAIL;
  *context = context_->AsDocumentContext();
  // The document view is the context object itself, so the caller's reference is counted there.
  context_->AddRef();
  return S_OK;
}

HRESULT CStackFrame::GetName(BSTR* name) {
  if (!name) return E_FAIL;
  *name = SysAllocString(u"<FrameName>");
  return S_OK;
}

HRESULT CStackFrame::GetExpressionContext(IDebugExpressionContext2** context) {
  // Made anew on each call, with the frame index telling the session which frame to evaluate in.
  if (!context) return E_POINTER;
  *context = kx::com::Make<CExpressionContext>(session_.Get(), frameIndex_).Detach();
  return S_OK;
}

HRESULT CStackFrame::GetLanguageInfo(BSTR* language, GUID* languageId) {
  // Both outputs are required, and neither is written if one is missing.
  if (!language || !languageId) return E_INVALIDARG;
  *language = language_.Copy();
  *languageId = GUID_NULL;
  return S_OK;
}

HRESULT CStackFrame::GetDebugProperty(IDebugProperty2** property) {
  if (!property) return E_POINTER;
  *property = CProperty::MakeLocalsRoot(session_.Get(), frameIndex_).Detach();
  return S_OK;
}

}  // namespace debughost
