#pragma once
// Editing help answered by the StyleEngine: collapsible regions, the
// indentation of a new line, and the brace that matches the one at the caret.
#include "host/lsp/document.h"
#include "host/lsp/jsonrpc.h"

namespace kx::lsp {

// FoldingRange[] from the engine's outline regions.
Json FoldingRanges(const Document& doc);

struct IndentOptions {
  LONG tabSize = 4;
  bool insertSpaces = true;
};

// TextEdit[] that gives the line a line break has just started the width the
// engine wants after the line above.
Json IndentAfterNewline(const Document& doc, Position caret, const IndentOptions& options);

// DocumentHighlight[] for the brace at or just before the caret and its match;
// null when there is none.
Json BraceHighlights(const Document& doc, Position caret);

}  // namespace kx::lsp
