/*
 * Keeps one error object per thread in t_error, with the calls that fill, replace and take it.
 * SetErrorText builds an ErrorInfo through ICreateErrorInfo, asks the same object for IErrorInfo
 * and stores that in the slot. TakeErrorText empties the slot and copies source, description and
 * GUID into a plain struct. The slot owns a reference to its object.
 */
#include "platform/com/errorinfo.h"

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/win/codepage.h"

namespace {

using kx::com::Bstr;

class ErrorInfo : public kx::com::Object<IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT GetGUID(GUID* pGUID) override {
    if (!pGUID) return E_INVALIDARG;
    *pGUID = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* p) override { return Give(source_, p); }
  HRESULT GetDescription(BSTR* p) override { return Give(description_, p); }
  HRESULT GetHelpFile(BSTR* p) override { return Give(help_file_, p); }
  HRESULT GetHelpContext(DWORD* p) override {
    if (!p) return E_INVALIDARG;
    *p = help_context_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID rguid) override {
    guid_ = rguid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR s) override { return Take(s, &source_); }
  HRESULT SetDescription(LPOLESTR s) override { return Take(s, &description_); }
  HRESULT SetHelpFile(LPOLESTR s) override { return Take(s, &help_file_); }
  HRESULT SetHelpContext(DWORD c) override {
    help_context_ = c;
    return S_OK;
  }

 private:
  // Each call allocates a separate BSTR for the caller to free, so the stored text stays available
  // for later calls. A null result is reported as a failed allocation.
  static HRESULT Give(const std::u16string& s, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = kx::com::AllocBstr(s);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // The setters take plain NUL-terminated text (not necessarily a BSTR).
  static HRESULT Take(LPOLESTR s, std::u16string* into) {
    *into = s ? std::u16string(s) : std::u16string();
    return S_OK;
  }

  GUID guid_{};
  std::u16string source_, description_, help_file_;
  DWORD help_context_ = 0;
};

// Released when the thread ends.
thread_local kx::com::ComPtr<IErrorInfo> t_error;

}  // namespace

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  if (dwReserved != 0) return E_INVALIDARG;
  t_error = perrinfo;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = nullptr;
  if (dwReserved != 0) return E_INVALIDARG;
  // Below, Detach moves the slot's own reference to the caller without another AddRef, so a second
  // call finds nothing and gets S_FALSE.
  if (!t_error) return S_FALSE;
  *pperrinfo = t_error.Detach();
  return S_OK;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = nullptr;
  return kx::com::MakeAndQuery<ErrorInfo>(IID_ICreateErrorInfo, reinterpret_cast<void**>(pperrinfo));
}

namespace kx::com {

HRESULT SetErrorText(std::u16string_view source, std::u16string_view description, REFGUID iid) {
  ComPtr<ICreateErrorInfo> create;
  HRESULT hr = CreateErrorInfo(create.Put());
  if (FAILED(hr)) return hr;
  // The setters look for a terminating NUL, which a string_view need not have, so the text is
  // copied into strings first. Text with an embedded NUL is kept only up to it.
  std::u16string s(source), d(description);
  create->SetGUID(iid);
  create->SetSource(s.data());
  create->SetDescription(d.data());
  ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
  if (!info) return E_UNEXPECTED;
  return SetErrorInfo(0, info.Get());
}

HRESULT SetErrorTextUtf8(std::string_view source, std::string_view description, REFGUID iid) {
  return SetErrorText(win::Utf8ToUtf16(source), win::Utf8ToUtf16(description), iid);
}

std::optional<ErrorText> TakeErrorText() {
  ComPtr<IErrorInfo> info;
  // S_FALSE is a success code, so a FAILED test would miss the empty slot; only S_OK means an
  // object was handed over.
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return std::nullopt;
  ErrorText t;
  Bstr s, d;
  info->GetSource(s.Put());
  info->GetDescription(d.Put());
  info->GetGUID(&t.iid);
  t.source = s.Str();
  t.description = d.Str();
  return t;
}

}  // namespace kx::com
