/*
 * Converts the colorizer's class for each character into the protocol's flat list of five numbers
 * per token. EncodeSemanticTokens colours one line at a time, groups neighbouring characters of
 * equal class, and looks up each group in kKinds. The numbers it writes for type and modifiers
 * have meaning only through SemanticTokensLegend, so the enums, the table and the legend must
 * change together.
 */
#include "host/lsp/semantic_tokens.h"

#include <algorithm>
#include <array>

#include "langsvc/colour_classes.h"
#include "platform/vsip/colorizer.h"

namespace kx::lsp {
namespace {

// Each value is an index into the legend's tokenTypes, so the order must match: kNumber is 4, and
// entry 4 there is "number".
enum TokenType : std::uint32_t { kKeyword, kComment, kVariable, kString, kNumber, kClass, kFunction, kOperator };
// Bit n stands for entry n of the legend's tokenModifiers.
enum TokenModifier : std::uint32_t { kDeclaration = 1u << 0, kTripleQuoted = 1u << 1 };

struct TokenKind {
  bool emitted;
  std::uint32_t type;
  std::uint32_t modifiers;
};

// Indexed by colour class (0 plain, then the nine classes of the language service).
constexpr std::array<TokenKind, langsvc::kColorClassCount + 1> kKinds = {{
    {false, 0, 0},                      // plain text
    {true, kKeyword, 0},                // Keyword
    {true, kComment, 0},                // Comment
    {true, kVariable, 0},               // Identifier
    {true, kString, 0},                 // String
    {true, kNumber, 0},                 // Number
    {true, kString, kTripleQuoted},     // Triple quote
    {true, kClass, kDeclaration},       // Class name
    {true, kFunction, kDeclaration},    // Function name
    {true, kOperator, 0},               // Operator
}};
// The index of the Identifier row in kKinds.
constexpr std::uint8_t kIdentifierClass = 3;

}  // namespace

Json SemanticTokensLegend() {
  return {{"tokenTypes", {"keyword", "comment", "variable", "string", "number", "class", "function", "operator"}},
          {"tokenModifiers", {"declaration", "tripleQuoted"}}};
}

std::vector<std::uint32_t> EncodeSemanticTokens(const Document& doc, LONG first, LONG last,
                                                const TokenOptions& options) {
  std::vector<std::uint32_t> data;
  IVsColorizer* colorizer = doc.colorizer();
  if (!colorizer) return data;
  if (first < 0) first = 0;
  last = std::min(last, doc.LineCount() - 1);
  // The first token counts from the start of the document, even for a range.
  std::uint32_t prevLine = 0, prevStart = 0;
  std::vector<ULONG> classes;
  for (LONG line = first; line <= last; ++line) {
    // The colours the editor would show: the colorizer's classes.
    const std::u16string& text = doc.LineText(line);
    const LONG count = static_cast<LONG>(text.size());
    classes.assign(static_cast<std::size_t>(count) + 1, 0);
    colorizer->ColorizeLine(line, count, text.data(), 0, classes.data());
    LONG i = 0;
    while (i < count) {
      // A class beyond the table is read as plain text, which keeps the index into kKinds in
      // bounds.
      const ULONG cls = classes[i] <= static_cast<ULONG>(langsvc::kColorClassCount) ? classes[i] : 0;
      LONG end = i + 1;
      while (end < count && classes[end] == cls) ++end;
      const TokenKind& kind = kKinds[cls];
      if (kind.emitted && (options.identifiers || cls != kIdentifierClass)) {
        const auto l = static_cast<std::uint32_t>(line), start = static_cast<std::uint32_t>(i);
        data.push_back(l - prevLine);
        data.push_back(l == prevLine ? start - prevStart : start);
        data.push_back(static_cast<std::uint32_t>(end - i));
        data.push_back(kind.type);
        data.push_back(kind.modifiers);
        prevLine = l;
        prevStart = start;
      }
      i = end;
    }
  }
  return data;
}

}  // namespace kx::lsp
