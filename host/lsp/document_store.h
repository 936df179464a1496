#pragma once
// The open documents by URI, each with a StyleEngine of its own.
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
  explicit DocumentStore(EngineFactory factory) : factory_(std::move(factory)) {}

  // Opens (or re-opens) the document and styles it. The document is kept even
  // when no engine could be made; the HRESULT says whether one was.
  HRESULT Open(const std::string& uri, std::string languageId, long version, std::u16string_view text);
  void Close(const std::string& uri) { documents_.erase(uri); }
  // Null when the URI is not open.
  Document* Find(const std::string& uri);
  std::size_t size() const { return documents_.size(); }

 private:
  EngineFactory factory_;
  std::map<std::string, std::unique_ptr<Document>> documents_;
};

}  // namespace kx::lsp
