/*
 * Ties a source position to the session and frame index through which a frame's values are read.
 * The position sits in a shared context object, and the session is held by reference, so a frame
 * the debugger keeps does not lose either. Members that answer E_NOTIMPL leave their outputs
 * untouched.
 */
#pragma once
// CStackFrame: one frame of the program's call stack, at a file and line.
#include <string>

#include "debughost/module/host_module.h"
#include "debughost/session/interp.h"
#include "platform/ad7/ad7.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"

namespace debughost {

// A declaration is enough here, since the class only stores a pointer to the context.
class CDebugContext;

class CStackFrame : public kx::com::Object<IDebugStackFrame2> {
 public:
  // The context may be null; GetDocumentContext then fails, while the other methods still work.
  CStackFrame(CDebugContext* context, IInterp* session, std::string file, LONG line,
              LONG frameIndex, std::u16string_view language);
  ~CStackFrame() override;

  HRESULT GetDocumentContext(IDebugDocumentContext2** context) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetExpressionContext(IDebugExpressionContext2** context) override;
  HRESULT GetLanguageInfo(BSTR* language, GUID* languageId) override;
  HRESULT GetDebugProperty(IDebugProperty2** property) override;
  HRESULT GetCodeContext(IDebugCodeContext2**) override { return E_NOTIMPL; }
  HRESULT GetInfo(FRAMEINFO_FLAGS, UINT, FRAMEINFO*) override { return E_NOTIMPL; }
  HRESULT GetPhysicalStackRange(UINT64*, UINT64*) override { return E_NOTIMPL; }
  HRESULT EnumProperties(DEBUGPROP_INFO_FLAGS, UINT, REFGUID, DWORD, ULONG*,
                         IEnumDebugPropertyInfo2**) override {
    return E_NOTIMPL;
  }
  HRESULT GetThread(IDebugThread2**) override { return E_NOTIMPL; }

  const std::string& file() const { return file_; }
  LONG line() const { return line_; }
  LONG frameIndex() const { return frameIndex_; }

 private:
  CDebugContext* context_;  // owned reference
  kx::com::ComPtr<IInterp> session_;
  std::string file_;
  LONG line_;
  LONG frameIndex_;
  kx::com::Bstr language_;
  HostObjectLock lock_;
};

}  // namespace debughost
