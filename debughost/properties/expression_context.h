#pragma once
// Expressions typed by the user, evaluated in the frame that made the context.
#include <atomic>
#include <string>

#include "debughost/module/host_module.h"
#include "debughost/session/interp.h"
#include "platform/ad7/ad7.h"
#include "platform/com/object.h"

namespace debughost {

class CExpressionContext : public kx::com::Object<IDebugExpressionContext2> {
 public:
  CExpressionContext(IInterp* session, LONG frameIndex);

  // Any text is accepted; errors come only from evaluation.
  HRESULT ParseText(LPCOLESTR text, PARSEFLAGS flags, UINT radix, IDebugExpression2** expression,
                    BSTR* error, UINT* errorPosition) override;
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }

 private:
  kx::com::ComPtr<IInterp> session_;
  LONG frameIndex_;
  HostObjectLock lock_;
};

// The text an evaluation shows when the Python side could not be asked (the service
// is gone or refused the call): the property then carries this value, an empty type,
// no children, and the error attribute, never undefined texts.
std::u16string EvaluationFailedText(HRESULT hr);

class CExpression : public kx::com::Object<IDebugExpression2> {
 public:
  // statements: the text may be statements (parsed without PARSE_EXPRESSION).
  CExpression(std::string text, IDebugExpressionContext2* context, IInterp* session,
              LONG frameIndex, bool statements = false);

  HRESULT EvaluateSync(EVALFLAGS flags, DWORD timeout, IDebugEventCallback2* callback,
                       IDebugProperty2** result) override;
  HRESULT Abort() override;
  HRESULT EvaluateAsync(EVALFLAGS, IDebugEventCallback2*) override { return E_NOTIMPL; }

 private:
  std::string text_;  // narrow, as the service receives it
  kx::com::ComPtr<IDebugExpressionContext2> context_;
  kx::com::ComPtr<IInterp> session_;
  LONG frameIndex_;
  bool statements_;
  kx::com::ComPtr<IDebugEventCallback2> callback_;
  std::atomic<bool> aborted_{false};
  HostObjectLock lock_;
};

}  // namespace debughost
