#include "host/lsp/editing_help.h"

#include <algorithm>

#include "host/lsp/protocol.h"

namespace kx::lsp {
namespace {

constexpr LONG kMaxWidth = 10000;
// How far back an empty line looks for the code it follows.
constexpr LONG kMaxLookBack = 2000;

std::u16string IndentString(LONG width, const IndentOptions& options) {
  if (options.insertSpaces) return std::u16string(static_cast<std::size_t>(width), u' ');
  std::u16string s(static_cast<std::size_t>(width / options.tabSize), u'\t');
  s.append(static_cast<std::size_t>(width % options.tabSize), u' ');
  return s;
}

bool IsBlank(const Document& doc, LONG line, LONG leading) {
  return static_cast<std::size_t>(leading) >= doc.LineText(line).size();
}

// The width the line after `above` should have.
bool WantedWidth(const Document& doc, IStyleEngine* engine, LONG above, LONG indentSize, LONG* width) {
  LONG aboveWidth = 0, aboveLeading = 0;
  if (FAILED(engine->GetLineIndent(above, &aboveWidth, &aboveLeading))) return false;
  if (!IsBlank(doc, above, aboveLeading)) return SUCCEEDED(engine->GetNextLineIndent(above, indentSize, width));
  // A blank line that keeps its whitespace keeps its width for the next one.
  if (aboveLeading > 0) {
    *width = aboveWidth;
    return true;
  }
  // Editors trim the whitespace of a line left blank; the code above it decides.
  for (LONG line = above - 1; line >= 0 && line >= above - kMaxLookBack; --line) {
    LONG w = 0, leading = 0;
    if (FAILED(engine->GetLineIndent(line, &w, &leading))) return false;
    if (!IsBlank(doc, line, leading)) return SUCCEEDED(engine->GetNextLineIndent(line, indentSize, width));
  }
  *width = 0;
  return true;
}

}  // namespace

Json IndentAfterNewline(const Document& doc, Position caret, const IndentOptions& given) {
  Json edits = Json::array();
  IStyleEngine* engine = doc.engine();
  const Position at = Resolve(doc.buffer(), caret);
  if (!engine || at.line <= 0) return edits;
  IndentOptions options = given;
  options.tabSize = std::clamp<LONG>(options.tabSize, 1, 64);
  engine->SetIndentSizes(options.tabSize, options.tabSize);

  LONG width = 0, leading = 0, wanted = 0;
  if (FAILED(engine->GetLineIndent(at.line, &width, &leading)) || width < 0 || leading < 0) return edits;
  if (!WantedWidth(doc, engine, at.line - 1, options.tabSize, &wanted) || wanted < 0) return edits;
  wanted = std::min(wanted, kMaxWidth);
  if (wanted == width) return edits;
  TextSpan whitespace{at.line, 0, at.line, leading};
  edits.push_back({{"range", ToJson(whitespace)}, {"newText", ToUtf8(IndentString(wanted, options))}});
  return edits;
}

}  // namespace kx::lsp
