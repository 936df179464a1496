#pragma once
// The open documents by URI, each with its buffer, colorizer and view.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/lsp/document.h"

namespace kx::lsp {

// Makes one StyleEngine (one per document, as an editor makes one per buffer).
using EngineFactory = std::function<HRESULT(IStyleEngine** engine)>;

class DocumentStore {
 public:
  DocumentStore(EngineFactory factory, EditorHost* host) : factory_(std::move(factory)), host_(host) {}

  // Opens (or re-opens) the document, styles it and gives it to the
  // language service. The document is kept even when that fails; the
  // HRESULT says whether it worked.
  HRESULT Open(const std::string& uri, std::string languageId, long version, std::u16string_view text);
  void Close(const std::string& uri) { documents_.erase(uri); }
  void CloseAll() { documents_.clear(); }
  // Null when the URI is not open.
  Document* Find(const std::string& uri);
  std::size_t size() const { return documents_.size(); }

 private:
  EngineFactory factory_;
  EditorHost* host_;
  std::map<std::string, std::unique_ptr<Document>> documents_;
};

}  // namespace kx::lsp
