#include "host/lsp/document.h"

namespace kx::lsp {

Document::Document(std::string languageId, long version, std::u16string_view text)
    : buffer_(kx::com::Make<kx::host::TextBuffer>()), languageId_(std::move(languageId)), version_(version) {
  buffer_->SetText(text);
}

HRESULT Document::Attach(kx::com::ComPtr<IStyleEngine> engine) {
  if (!engine) return E_POINTER;
  HRESULT hr = engine->AttachBuffer(buffer_.Get());
  if (SUCCEEDED(hr)) engine_ = std::move(engine);
  return hr;
}

HRESULT Document::Edit(Range range, std::u16string_view text) {
  TextLineChange change{};
  HRESULT hr = ReplaceRange(buffer_.Get(), range, text, &change);
  if (FAILED(hr)) return hr;
  // The buffer holds the new text; the engine re-styles from the changed lines.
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
