#pragma once
// CDebugContext: a place in a source file (file, begin position, language) seen both
// as a code context and as a document context, on one object.
#include <string_view>

#include "debughost/module/host_module.h"
#include "platform/ad7/ad7.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"

namespace debughost {

class CDebugContext : public kx::com::Object<IDebugCodeContext2, IDebugDocumentContext2> {
 public:
  CDebugContext(std::u16string_view file, TEXT_POSITION begin, std::u16string_view language);

  IDebugCodeContext2* AsCodeContext() { return this; }
  IDebugDocumentContext2* AsDocumentContext() { return this; }

  // Shared by both views.
  HRESULT GetLanguageInfo(BSTR* language, GUID* languageId) override;

  // IDebugCodeContext2 and the memory-context members it inherits
  HRESULT GetDocumentContext(IDebugDocumentContext2** context) override;
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetInfo(CONTEXT_INFO_FIELDS, CONTEXT_INFO*) override { return E_NOTIMPL; }
  HRESULT Add(UINT64, IDebugMemoryContext2**) override { return E_NOTIMPL; }
  HRESULT Subtract(UINT64, IDebugMemoryContext2**) override { return E_NOTIMPL; }
  HRESULT Compare(CONTEXT_COMPARE, IDebugMemoryContext2**, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }

  // IDebugDocumentContext2
  HRESULT GetName(GETNAME_TYPE type, BSTR* name) override;
  HRESULT GetStatementRange(TEXT_POSITION* begin, TEXT_POSITION* end) override;
  HRESULT GetSourceRange(TEXT_POSITION* begin, TEXT_POSITION* end) override;
  HRESULT GetDocument(IDebugDocument2**) override { return E_NOTIMPL; }
  HRESULT EnumCodeContexts(IEnumDebugCodeContexts2**) override { return E_NOTIMPL; }
  HRESULT Compare(DOCCONTEXT_COMPARE, IDebugDocumentContext2**, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT Seek(int, IDebugDocumentContext2**) override { return E_NOTIMPL; }

 private:
  kx::com::Bstr file_;
  TEXT_POSITION begin_;
  kx::com::Bstr language_;
  HostObjectLock lock_;
};

}  // namespace debughost
