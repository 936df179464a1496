/*
 * Turns typed text into a property showing its value in one stack frame. ParseText wraps the text
 * in a CExpression with the context's session and frame; EvaluateSync then asks the session and
 * fills a CProperty from the answer. A failed evaluation still returns S_OK, with the error
 * carried inside the property.
 */
#include "debughost/properties/expression_context.h"

#include <cstdio>

#include "common/text.h"
#include "debughost/properties/property.h"

namespace debughost {

CExpressionContext::CExpressionContext(IInterp* session, LONG frameIndex)
    : session_(session), frameIndex_(frameIndex) {}

HRESULT CExpressionContext::ParseText(LPCOLESTR text, PARSEFLAGS flags, UINT,
                                      IDebugExpression2** expression, BSTR* error,
                                      UINT* errorPosition) {
  if (!expression) return E_POINTER;
  if (error) *error = nullptr;
  if (errorPosition) *errorPosition = 0;
  // Null text is treated as an empty expression and is not refused here.
  std::string narrow = kx::WideToAnsi(text ? std::u16string_view(text) : std::u16string_view());
  // Text parsed without PARSE_EXPRESSION may be statements (an interactive prompt's).
  *expression = kx::com::Make<CExpression>(std::move(narrow), this, session_.Get(), frameIndex_,
                                           !(flags & PARSE_EXPRESSION))
                    .Detach();
  return S_OK;
}

std::u16string EvaluationFailedText(HRESULT hr) {
  char text[80];
  // E_FAIL, for example, reads "<cannot evaluate: error 0x80004005>".
  std::snprintf(text, sizeof text, "<cannot evaluate: error 0x%08x>", static_cast<unsigned>(hr));
  return kx::AnsiToWide(text);
}

CExpression::CExpression(std::string text, IDebugExpressionContext2* context, IInterp* session,
                         LONG frameIndex, bool statements)
    : text_(std::move(text)),
      context_(context),
      session_(session),
      frameIndex_(frameIndex),
      statements_(statements) {}

HRESULT CExpression::EvaluateSync(EVALFLAGS flags, DWORD, IDebugEventCallback2* callback,
                                  IDebugProperty2** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  callback_ = callback;
  CProperty::Fields f;
  f.name = kx::AnsiToWide(text_);  // the expression exactly as typed
  f.context = u"expression";
  f.frameIndex = frameIndex_;
  bool expandable = false;
  // Stays in place when there is no session, so that case takes the failure branch below and still
  // yields a property.
  HRESULT hr = E_UNEXPECTED;
  if (session_) {
    // The whole answer where the session has it: a container's child count lets a
    // watched or hovered one be paged like a local.
    RequesterProperty answer;
    // Statements run only where side effects are allowed.
    hr = session_->EvaluateExpressionEx(text_.c_str(), frameIndex_,
                                        statements_ && !(flags & EVAL_NOSIDEEFFECTS), &answer);
    if (SUCCEEDED(hr)) {
      expandable = answer.hasChildren;
      f.value = std::move(answer.value);
      f.type = std::move(answer.type);
      f.childCount = answer.childCount;
      f.indexed = answer.indexed;
    } else if (hr == E_NOTIMPL) {
      // Only E_NOTIMPL leads to this plainer call; other errors are final. It reports no child
      // count and takes no statements flag, so childCount and indexed keep their defaults.
      hr = session_->EvaluateExpression(&expandable, &f.value, &f.type, text_.c_str(),
                                        frameIndex_);
    }
  }
  if (FAILED(hr)) {
    // Overwrites whatever a failing call may already have stored, so no partial answer is shown
    // beside the error.
    f.type.clear();
    f.value = EvaluationFailedText(hr);
    f.extraAttributes = DBG_ATTRIB_VALUE_ERROR;
    expandable = false;
  }
  f.expandable = expandable;
  *result = kx::com::Make<CProperty>(session_.Get(), std::move(f)).Detach();
  return S_OK;
}

HRESULT CExpression::Abort() {
  aborted_ = true;
  return S_OK;
}

}  // namespace debughost
