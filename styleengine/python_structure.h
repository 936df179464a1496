#pragma once
// Indentation, outline regions and brace matching, read from the text and
// its styles: characters styled as strings or comments never count as
// brackets or colons. The rules are written down in styleengine/README.md.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "styleengine/line_styles.h"

namespace kx::style {

struct TextPos {
  long line = 0;
  long column = 0;
  bool operator==(const TextPos&) const = default;
};

// From (startLine, startColumn) up to, not including, (endLine, endColumn).
struct Range {
  long startLine = 0, startColumn = 0, endLine = 0, endColumn = 0;
  bool operator==(const Range&) const = default;
};

struct LineIndentInfo {
  long width = 0;    // columns, tabs expanded
  long leading = 0;  // leading spaces and tabs
};

class PythonStructure {
 public:
  PythonStructure(TextSource& text, const LineStyles& styles, long tabSize)
      : text_(text), styles_(styles), tabSize_(tabSize > 0 ? tabSize : 8) {}

  // Each answer is empty for a line outside the buffer or when there is
  // nothing to answer.
  std::optional<LineIndentInfo> LineIndent(std::size_t line);
  std::optional<long> NextLineIndent(std::size_t line, long indentSize);
  std::optional<Range> OutlineRegion(std::size_t line);
  // OutlineRegion for every line at once, in one pass over the buffer: for
  // each line the last line of the region that starts there, or -1. Asked
  // line by line, OutlineRegion looks back up to 2,000 lines each time.
  std::vector<std::int32_t> OutlineEnds();
  // The region OutlineEnds gives for the line, as OutlineRegion answers it.
  std::optional<Range> OutlineRegionFromEnds(std::span<const std::int32_t> ends, std::size_t line);
  std::optional<TextPos> MatchingBrace(std::size_t line, long column);
  std::optional<std::array<Range, 2>> BraceSpans(std::size_t line, long column);

 private:
  // One line's text and styles together, cut to the shorter of the two.
  struct LineView {
    std::u16string_view text;
    const std::uint8_t* styles;
    std::size_t size;
  };
  LineView View(std::size_t line);

  bool EndsWithBackslash(std::size_t line);
  static bool EndsWithBackslash(const LineView& v);
  Range RegionSpan(std::size_t header, std::size_t lastBody);
  LineIndentInfo IndentOf(std::u16string_view text) const;
  long LastCode(const LineView& v);
  long FirstCode(const LineView& v);
  long Column(const LineView& v, std::size_t index) const;
  std::optional<TextPos> UnclosedOpener(std::size_t line, std::size_t column);
  std::size_t StatementStart(std::size_t line);
  std::size_t StatementEnd(std::size_t line);
  bool IsBlockHeader(std::size_t start, std::size_t* last);
  std::optional<TextPos> MatchBracket(std::size_t line, std::size_t column, char16_t ch);
  std::optional<TextPos> MatchColon(std::size_t line, std::size_t column);
  std::optional<TextPos> EnclosingContext(std::size_t line);
  bool StartsWithKeyword(const LineView& v, std::span<const std::string_view> words);

  TextSource& text_;
  const LineStyles& styles_;
  long tabSize_;
};

}  // namespace kx::style
