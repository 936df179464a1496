#include "host/lsp/document.h"

namespace kx::lsp {

Document::Document(std::string languageId, long version, std::u16string_view text)
    : buffer_(kx::com::Make<kx::host::TextBuffer>()), languageId_(std::move(languageId)), version_(version) {
  buffer_->SetText(text);
}

Document::~Document() {
  // The colorizer's close ends the buffer's source and engine; the window's
  // close takes the language's filters off the views.
  if (window_) window_->Close();
  if (colorizer_) colorizer_->CloseColorizer();
}

HRESULT Document::Attach(kx::com::ComPtr<IStyleEngine> engine) {
  if (!engine) return E_POINTER;
  HRESULT hr = engine->AttachBuffer(buffer_.Get());
  if (SUCCEEDED(hr)) engine_ = std::move(engine);
  return hr;
}

HRESULT Document::AttachLanguage(IVsLanguageInfo* language, IVsTextManager* prefs, const GUID& languageGuid) {
  if (!language) return E_POINTER;
  HRESULT hr = language->GetColorizer(buffer_.Get(), colorizer_.Put());
  if (FAILED(hr)) {
    colorizer_.Reset();
    return hr;
  }
  window_ = kx::com::Make<kx::host::CodeWindow>(buffer_.Get(), prefs, languageGuid);
  hr = window_->Attach(language);
  if (FAILED(hr)) window_.Reset();
  return hr;
}

HRESULT Document::Edit(Range range, std::u16string_view text) {
  TextLineChange change{};
  HRESULT hr = ReplaceRange(buffer_.Get(), range, text, &change);
  if (FAILED(hr)) return hr;
  // The buffer holds the new text and has told the language's engine; the
  // folding engine re-styles from the changed lines.
  if (!engine_) return S_OK;
  hr = engine_->NotifyTextChange(&change);
  // An engine that lost step styles the whole buffer again.
  if (FAILED(hr)) hr = engine_->AttachBuffer(buffer_.Get());
  return hr;
}

LONG Document::LineCount() const {
  LONG count = 0;
  buffer_->GetLineCount(&count);
  return count;
}

}  // namespace kx::lsp
