#include "host/lsp/editing_help.h"

namespace kx::lsp {

Json FoldingRanges(const Document& doc) {
  Json ranges = Json::array();
  IStyleEngine* engine = doc.engine();
  if (!engine) return ranges;
  const LONG lines = doc.LineCount();
  for (LONG line = 0; line < lines; ++line) {
    TextSpan span{};
    if (engine->GetOutlineRegion(line, &span) != S_OK) continue;
    // An editor folds whole lines: the header line stays, the rest hide.
    if (span.iEndLine <= span.iStartLine) continue;
    ranges.push_back({{"startLine", span.iStartLine},
                      {"startCharacter", span.iStartIndex},
                      {"endLine", span.iEndLine},
                      {"endCharacter", span.iEndIndex}});
  }
  return ranges;
}

}  // namespace kx::lsp
