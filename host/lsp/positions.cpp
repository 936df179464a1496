/*
 * Turns the positions a client sends into places that exist in the buffer, and replaces the text
 * between two of them. Coordinates out of range are clamped, while an inverted range is refused.
 * Both WholeText and ReplaceRange lean on Resolve for the clamping, so they share its answer for a
 * position past the end.
 */
#include "host/lsp/positions.h"

#include <limits>

namespace kx::lsp {
namespace {

constexpr LONG kMax = std::numeric_limits<LONG>::max();

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

LONG LineCount(IVsTextLines* buffer) {
  LONG count = 0;
  if (FAILED(buffer->GetLineCount(&count)) || count < 1) return 1;
  return count;
}

}  // namespace

Position Resolve(IVsTextLines* buffer, Position p) {
  const LONG lines = LineCount(buffer);
  if (p.line < 0) p = {0, 0};
  if (p.line >= lines) {
    p.line = lines - 1;
    p.character = kMax;
  }
  LINEDATA data{};
  if (FAILED(buffer->GetLineData(p.line, &data, nullptr))) return {p.line, 0};
  const LONG length = data.iLength;
  if (p.character < 0) p.character = 0;
  if (p.character >= length) {
    p.character = length;
  } else if (p.character > 0 && IsLowSurrogate(data.pszText[p.character]) &&
             IsHighSurrogate(data.pszText[p.character - 1])) {
    // With one letter and then a pair, the halves are units 1 and 2, so character 2 becomes 1.
    --p.character;
  }
  buffer->ReleaseLineData(&data);
  return p;
}

Range WholeText(IVsTextLines* buffer) {
  return {{0, 0}, Resolve(buffer, {kMax, kMax})};
}

HRESULT ReplaceRange(IVsTextLines* buffer, Range range, std::u16string_view text,
                     TextLineChange* change) {
  // An inverted range is refused as sent, before clamping could hide it.
  if (range.end < range.start) return E_INVALIDARG;
  const Position start = Resolve(buffer, range.start);
  const Position end = Resolve(buffer, range.end);
  // Resolve gives column 0 for a line it cannot read, so ordered positions may still come out
  // inverted.
  if (end < start) return E_INVALIDARG;
  // The length is passed on as a LONG.
  if (text.size() > static_cast<std::size_t>(kMax)) return E_INVALIDARG;
  TextSpan changed{};
  HRESULT hr = buffer->ReplaceLines(start.line, start.character, end.line, end.character,
                                    text.data(), static_cast<LONG>(text.size()), &changed);
  if (FAILED(hr)) return hr;
  // The buffer may have moved the start back onto a line end it joined.
  *change = {changed.iStartLine, changed.iStartIndex, end.line, end.character, changed.iEndLine, changed.iEndIndex};
  return S_OK;
}

}  // namespace kx::lsp
