#pragma once
// Positions as the protocol gives them (0-based lines, UTF-16 code units within
// a line, which is what the editor buffer counts too) and edits of a buffer
// addressed by them.
#include <optional>
#include <string_view>

#include "platform/vsip/text_lines.h"

namespace kx::lsp {

struct Position {
  LONG line = 0;
  LONG character = 0;
  bool operator==(const Position&) const = default;
  auto operator<=>(const Position&) const = default;
};

struct Range {
  Position start;
  Position end;
  bool operator==(const Range&) const = default;
};

// Where a client's position lands in the buffer: a line past the last one means
// the end of the text, a character past the end of its line the line's end, and
// a character between the two halves of a surrogate pair the start of the pair,
// so that no edit ever splits one.
Position Resolve(IVsTextLines* buffer, Position p);

// The range from the start of the text to its end.
Range WholeText(IVsTextLines* buffer);

// Replaces the range by text through the buffer, and gives the editor's change
// record for it. E_INVALIDARG when the range ends before it starts.
HRESULT ReplaceRange(IVsTextLines* buffer, Range range, std::u16string_view text,
                     TextLineChange* change);

}  // namespace kx::lsp
