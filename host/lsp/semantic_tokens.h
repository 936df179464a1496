#pragma once
// Semantic tokens from the StyleEngine's style codes, through the language
// service's colour classes: one token per run of characters of one class.
#include <cstdint>
#include <vector>

#include "host/lsp/document.h"
#include "host/lsp/jsonrpc.h"

namespace kx::lsp {

struct TokenOptions {
  // Plain identifiers as "variable" tokens; off leaves them to the editor.
  bool identifiers = true;
};

// The legend announced in the server's capabilities.
Json SemanticTokensLegend();

// The tokens of lines first..last (clamped to the document), delta-encoded as
// the protocol wants: line delta, start delta, length, type, modifiers.
std::vector<std::uint32_t> EncodeSemanticTokens(const Document& doc, LONG first, LONG last,
                                                const TokenOptions& options);

}  // namespace kx::lsp
