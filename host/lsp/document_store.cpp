/*
 * Builds each document in stages, engine first and then language, where a failure skips the later
 * stages but the document is still stored.
 */
#include "host/lsp/document_store.h"

#include "host/lsp/editor_host.h"

namespace kx::lsp {

HRESULT DocumentStore::Open(const std::string& uri, std::string languageId, long version,
                            std::u16string_view text) {
  // The old document goes first, so its destructor closes its window and colorizer before the new
  // one is set up.
  documents_.erase(uri);
  auto doc = std::make_unique<Document>(std::move(languageId), version, text);
  kx::com::ComPtr<IStyleEngine> engine;
  HRESULT hr = factory_ ? factory_(engine.Put()) : E_NOTIMPL;
  // A factory that reports success without an engine counts as failed.
  if (SUCCEEDED(hr) && !engine) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = doc->Attach(std::move(engine));
  if (SUCCEEDED(hr) && host_) {
    kx::com::ComPtr<IVsLanguageInfo> language;
    hr = host_->Language(language.Put());
    if (SUCCEEDED(hr))
      hr = doc->AttachLanguage(language.Get(), host_->editor()->textManager(), host_->languageGuid());
  }
  documents_[uri] = std::move(doc);
  return hr;
}

Document* DocumentStore::Find(const std::string& uri) {
  auto it = documents_.find(uri);
  return it == documents_.end() ? nullptr : it->second.get();
}

}  // namespace kx::lsp
