#include "host/lsp/editing_help.h"

#include <string_view>

#include "host/lsp/protocol.h"

namespace kx::lsp {
namespace {

constexpr std::u16string_view kBraces = u"{[(}]):";
constexpr BYTE kOperatorStyle = 10;

// A brace styled as an operator; a colon only when nothing but whitespace or a
// comment follows it, as a block's colon does.
bool IsBraceAt(std::u16string_view text, const BYTE* styles, LONG count, LONG column) {
  if (column < 0 || column >= count || static_cast<std::size_t>(column) >= text.size()) return false;
  const char16_t ch = text[static_cast<std::size_t>(column)];
  if (kBraces.find(ch) == std::u16string_view::npos || styles[column] != kOperatorStyle) return false;
  if (ch != u':') return true;
  for (LONG i = column + 1; i < count; ++i)
    if (styles[i] != 0 && styles[i] != 1) return false;
  return true;
}

}  // namespace

Json BraceHighlights(const Document& doc, Position caret) {
  IStyleEngine* engine = doc.engine();
  if (!engine) return nullptr;
  const Position at = Resolve(doc.buffer(), caret);
  const BYTE* styles = nullptr;
  LONG count = 0;
  if (FAILED(engine->GetLineStyles(at.line, 0, &styles, &count)) || !styles) return nullptr;
  const std::u16string& text = doc.LineText(at.line);
  // The brace after the caret first, then the one before it. Both are looked
  // at before asking the engine again, which may reuse the styles' memory.
  LONG candidates[2] = {-1, -1};
  int n = 0;
  for (LONG column : {at.character, at.character - 1})
    if (IsBraceAt(text, styles, count, column)) candidates[n++] = column;
  for (int k = 0; k < n; ++k) {
    const LONG column = candidates[k];
    TextSpan spans[2]{};
    if (FAILED(engine->GetBraceSpans(at.line, column, spans))) continue;
    constexpr int kText = 1;
    return Json::array({{{"range", ToJson(spans[0])}, {"kind", kText}},
                        {{"range", ToJson(spans[1])}, {"kind", kText}}});
  }
  return nullptr;
}

}  // namespace kx::lsp
