#include "styleengine/python_structure.h"

#include <algorithm>

#include "styleengine/python_lexer.h"

namespace kx::style {
namespace {

// How far back a search for an open bracket or a statement's first line goes.
constexpr std::size_t kScanLimit = 2000;

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\f'; }
bool IsOpener(char16_t c) { return c == u'(' || c == u'[' || c == u'{'; }
bool IsCloser(char16_t c) { return c == u')' || c == u']' || c == u'}'; }
char16_t Partner(char16_t c) {
  switch (c) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    case u')': return u'(';
    case u']': return u'[';
    case u'}': return u'{';
  }
  return 0;
}
bool IsCommentStyle(std::uint8_t s) { return s == kComment || s == kCommentBlock; }

bool WordEquals(std::u16string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (text[i] != static_cast<unsigned char>(word[i])) return false;
  return true;
}

// Statements that never begin a line inside brackets: a backward search for
// an open bracket stops at them.
constexpr std::string_view kStatementKeywords[] = {
    "def", "class", "return", "import", "pass", "while", "try", "except", "finally", "with",
    "global", "nonlocal", "del", "assert", "break", "continue", "elif", "raise"};
constexpr std::string_view kDedentKeywords[] = {"return", "pass", "raise",
                                                                     "break", "continue"};
constexpr std::string_view kCompoundKeywords[] = {
    "def", "class", "if", "elif", "else", "for", "while", "try", "except", "finally", "with",
    "async", "match", "case"};

}  // namespace

PythonStructure::LineView PythonStructure::View(std::size_t line) {
  std::u16string_view text = text_.Line(line);
  auto styles = styles_.Styles(line);
  return {text, styles.data(), std::min(text.size(), styles.size())};
}

long PythonStructure::FirstCode(const LineView& v) {
  for (std::size_t i = 0; i < v.size; ++i) {
    if (IsCommentStyle(v.styles[i])) return -1;
    if (!IsSpace(v.text[i])) return static_cast<long>(i);
  }
  return -1;
}

long PythonStructure::LastCode(const LineView& v) {
  for (std::size_t i = v.size; i-- > 0;) {
    if (IsCommentStyle(v.styles[i]) || IsSpace(v.text[i])) continue;
    return static_cast<long>(i);
  }
  return -1;
}

long PythonStructure::Column(const LineView& v, std::size_t index) const {
  long col = 0;
  for (std::size_t i = 0; i < index && i < v.text.size(); ++i)
    col = v.text[i] == u'\t' ? (col / tabSize_ + 1) * tabSize_ : col + 1;
  return col;
}

bool PythonStructure::StartsWithKeyword(const LineView& v,
                                        std::span<const std::string_view> words) {
  long first = FirstCode(v);
  if (first < 0) return false;
  std::uint8_t style = v.styles[first];
  if (style != kKeyword && style != kIdentifier) return false;
  std::size_t end = first;
  while (end < v.size && v.styles[end] == style) ++end;
  std::u16string_view word = v.text.substr(first, end - first);
  for (std::string_view w : words)
    if (WordEquals(word, w)) return true;
  return false;
}

bool PythonStructure::EndsWithBackslash(const LineView& v) {
  return v.size > 0 && v.text[v.size - 1] == u'\\' && v.styles[v.size - 1] == kDefault;
}

bool PythonStructure::EndsWithBackslash(std::size_t line) { return EndsWithBackslash(View(line)); }

std::optional<TextPos> PythonStructure::UnclosedOpener(std::size_t line, std::size_t column) {
  long depth = 0;
  std::size_t stop = line > kScanLimit ? line - kScanLimit : 0;
  for (std::size_t l = line + 1; l-- > stop;) {
    LineView v = View(l);
    std::size_t end = l == line ? std::min(column, v.size) : v.size;
    for (std::size_t c = end; c-- > 0;) {
      if (v.styles[c] != kOperator) continue;
      char16_t ch = v.text[c];
      if (IsCloser(ch)) {
        ++depth;
      } else if (IsOpener(ch)) {
        if (depth == 0) return TextPos{static_cast<long>(l), static_cast<long>(c)};
        --depth;
      }
    }
    if (styles_.StartState(l) == kDefault && StartsWithKeyword(v, kStatementKeywords)) break;
  }
  return std::nullopt;
}

std::size_t PythonStructure::StatementStart(std::size_t line) {
  std::size_t l = line;
  for (std::size_t steps = 0; steps < kScanLimit && l > 0; ++steps) {
    if (styles_.StartState(l) != kDefault || EndsWithBackslash(l - 1)) {
      --l;
      continue;
    }
    auto opener = UnclosedOpener(l, 0);
    if (!opener || static_cast<std::size_t>(opener->line) >= l) break;
    l = opener->line;
  }
  return l;
}

std::size_t PythonStructure::StatementEnd(std::size_t line) {
  std::size_t count = std::min(text_.LineCount(), styles_.LineCount());
  long depth = 0;
  std::size_t l = line;
  for (; l < count; ++l) {
    LineView v = View(l);
    for (std::size_t c = 0; c < v.size; ++c) {
      if (v.styles[c] != kOperator) continue;
      if (IsOpener(v.text[c]))
        ++depth;
      else if (IsCloser(v.text[c]) && depth > 0)
        --depth;
    }
    bool continues = depth > 0 || styles_.State(l) != kDefault || EndsWithBackslash(l);
    if (!continues || l + 1 == count || l - line >= kScanLimit) break;
  }
  return std::min(l, count ? count - 1 : 0);
}

bool PythonStructure::IsBlockHeader(std::size_t start, std::size_t* last) {
  *last = StatementEnd(start);
  LineView v = View(*last);
  long code = LastCode(v);
  return code >= 0 && v.text[code] == u':' && v.styles[code] == kOperator;
}

std::optional<LineIndentInfo> PythonStructure::LineIndent(std::size_t line) {
  if (line >= text_.LineCount()) return std::nullopt;
  return IndentOf(text_.Line(line));
}

LineIndentInfo PythonStructure::IndentOf(std::u16string_view text) const {
  LineIndentInfo info;
  while (static_cast<std::size_t>(info.leading) < text.size() &&
         (text[info.leading] == u' ' || text[info.leading] == u'\t')) {
    info.width = text[info.leading] == u'\t' ? (info.width / tabSize_ + 1) * tabSize_ : info.width + 1;
    ++info.leading;
  }
  return info;
}

std::optional<long> PythonStructure::NextLineIndent(std::size_t line, long indentSize) {
  if (line >= text_.LineCount() || line >= styles_.LineCount()) return std::nullopt;
  if (indentSize < 0) indentSize = 0;
  long own = LineIndent(line)->width;
  // Inside a string that goes on, or after a blank or comment line: stay.
  if (styles_.State(line) != kDefault) return own;
  LineView v = View(line);
  if (LastCode(v) < 0) return own;

  if (auto opener = UnclosedOpener(line, v.size)) {
    // Line up under the first item after the bracket when there is one on
    // its line; otherwise one level deeper than the bracket's line.
    LineView ov = View(opener->line);
    for (std::size_t c = opener->column + 1; c < ov.size; ++c) {
      if (IsCommentStyle(ov.styles[c])) break;
      if (!IsSpace(ov.text[c])) return Column(ov, c);
    }
    // A line that starts inside a string takes the indent of the line
    // where that string began.
    std::size_t l = opener->line;
    while (l > 0 && styles_.StartState(l) != kDefault) --l;
    return LineIndent(l)->width + indentSize;
  }

  std::size_t start = StatementStart(line);
  long base = LineIndent(start)->width;
  v = View(line);
  long last = LastCode(v);
  if (v.text[last] == u':' && v.styles[last] == kOperator) return base + indentSize;
  if (EndsWithBackslash(line)) return start == line ? base + indentSize : own;
  if (StartsWithKeyword(View(start), kDedentKeywords)) return std::max(0L, base - indentSize);
  return base;
}

std::optional<Range> PythonStructure::OutlineRegion(std::size_t line) {
  std::size_t count = std::min(text_.LineCount(), styles_.LineCount());
  if (line >= count || styles_.StartState(line) != kDefault) return std::nullopt;
  if (FirstCode(View(line)) < 0 || StatementStart(line) != line) return std::nullopt;
  std::size_t headerLast;
  if (!IsBlockHeader(line, &headerLast)) return std::nullopt;
  long headerIndent = LineIndent(line)->width;

  // The body: the statements after the header that are indented deeper;
  // blank and comment lines belong only when more body follows them.
  long lastBody = -1;
  for (std::size_t l = headerLast + 1; l < count;) {
    if (FirstCode(View(l)) < 0) {
      ++l;
      continue;
    }
    if (LineIndent(l)->width <= headerIndent) break;
    std::size_t end = StatementEnd(l);
    lastBody = static_cast<long>(end);
    l = end + 1;
  }
  if (lastBody < 0) return std::nullopt;
  return RegionSpan(line, static_cast<std::size_t>(lastBody));
}

Range PythonStructure::RegionSpan(std::size_t header, std::size_t lastBody) {
  Range r;
  r.startLine = static_cast<long>(header);
  r.startColumn = static_cast<long>(text_.Line(header).size());
  r.endLine = static_cast<long>(lastBody);
  r.endColumn = static_cast<long>(text_.Line(lastBody).size());
  return r;
}

// The same answers as OutlineRegion line by line, from per-line facts and
// three linear passes. Brackets are matched once over the whole buffer (any
// opener with the next free closer, as the backward and forward scans count
// them); a scan over a run of lines then leaves an opener open exactly when
// some opener in the run is matched past the run's end or not at all.
std::vector<std::int32_t> PythonStructure::OutlineEnds() {
  const std::size_t count = std::min(text_.LineCount(), styles_.LineCount());
  constexpr std::uint32_t kNever = UINT32_MAX;
  enum : std::uint8_t {
    kHasCode = 1,         // FirstCode >= 0
    kInCode = 2,          // the line starts outside any string
    kStopsSearch = 4,     // a backward search for an opener stops here
    kBackslashEnd = 8,
    kCanEnd = 16,         // a statement may end here: no open string, no backslash
    kColonEnd = 32,       // the last code character is a ':' operator
    kStatementStart = 64, // StatementStart(line) == line
  };
  std::vector<std::uint8_t> facts(count);
  std::vector<std::int32_t> width(count);
  // The last line holding a closer matched to an opener on the line (the
  // line itself when they all close there, 0 without openers), or kNever.
  std::vector<std::uint32_t> reach(count, 0);
  {
    std::vector<std::uint32_t> open;  // lines of the unmatched openers so far
    for (std::size_t l = 0; l < count; ++l) {
      LineView v = View(l);
      std::uint8_t f = 0;
      if (FirstCode(v) >= 0) f |= kHasCode;
      if (styles_.StartState(l) == kDefault) {
        f |= kInCode;
        if (StartsWithKeyword(v, kStatementKeywords)) f |= kStopsSearch;
      }
      if (EndsWithBackslash(v)) f |= kBackslashEnd;
      else if (styles_.State(l) == kDefault) f |= kCanEnd;
      long last = LastCode(v);
      if (last >= 0 && v.text[last] == u':' && v.styles[last] == kOperator) f |= kColonEnd;
      facts[l] = f;
      width[l] = static_cast<std::int32_t>(IndentOf(v.text).width);
      for (std::size_t c = 0; c < v.size; ++c) {
        if (v.styles[c] != kOperator) continue;
        if (IsOpener(v.text[c])) {
          open.push_back(static_cast<std::uint32_t>(l));
        } else if (IsCloser(v.text[c]) && !open.empty()) {
          reach[open.back()] = static_cast<std::uint32_t>(l);  // later closers come later
          open.pop_back();
        }
      }
    }
    for (std::uint32_t l : open) reach[l] = kNever;
  }

  // StatementStart: a line starts its statement unless it starts inside a
  // string, follows a backslash, or lies inside an opener that the backward
  // search reaches: it looks at the lines from the nearest search stop at or
  // above the line (or kScanLimit lines up) to the line before.
  {
    std::vector<std::uint32_t> window;  // lines by falling reach: a sliding maximum
    std::size_t head = 0, stop = 0;
    for (std::size_t l = 0; l < count; ++l) {
      if (facts[l] & kStopsSearch) stop = l;
      if (l > 0) {
        while (window.size() > head && reach[window.back()] <= reach[l - 1]) window.pop_back();
        window.push_back(static_cast<std::uint32_t>(l - 1));
      }
      const std::size_t from = std::max(stop, l > kScanLimit ? l - kScanLimit : 0);
      while (head < window.size() && window[head] < from) ++head;
      const bool inOpener = head < window.size() && reach[window[head]] >= l;
      if (l == 0 || ((facts[l] & kInCode) && !(facts[l - 1] & kBackslashEnd) && !inOpener))
        facts[l] |= kStatementStart;
    }
  }

  // StatementEnd without its cap: the first line at or after l where every
  // opener from l on is closed and a statement may end. Going up the buffer,
  // a line whose openers close further down skips whole statements until
  // past its last closer.
  std::vector<std::uint32_t> end(count + 1, kNever);
  for (std::size_t l = count; l-- > 0;) {
    if (reach[l] <= l) {
      end[l] = (facts[l] & kCanEnd) ? static_cast<std::uint32_t>(l) : end[l + 1];
    } else {
      std::uint32_t e = end[l + 1];
      while (e != kNever && e < reach[l]) e = end[e + 1];
      end[l] = e;
    }
  }
  auto statementEnd = [&](std::size_t l) {
    return std::min<std::size_t>({end[l], count - 1, l + kScanLimit});
  };

  // The body walk, statement by statement: from a code line, the first
  // statement after it that is indented less (skipping blank and comment
  // lines). A region's body ends before the first statement at or outside
  // the header's indent, found in as many steps as there are indent levels.
  std::vector<std::uint32_t> nextCode(count + 1, static_cast<std::uint32_t>(count));
  for (std::size_t l = count; l-- > 0;)
    nextCode[l] = (facts[l] & kHasCode) ? static_cast<std::uint32_t>(l) : nextCode[l + 1];
  // Where the walk stands (the line after a statement) when it first meets
  // a shallower statement or the end of the buffer.
  std::vector<std::uint32_t> outdent(count);
  for (std::size_t l = count; l-- > 0;) {
    if (!(facts[l] & kHasCode)) continue;
    std::size_t at = statementEnd(l) + 1;
    while (nextCode[at] < count && width[nextCode[at]] >= width[l]) at = outdent[nextCode[at]];
    outdent[l] = static_cast<std::uint32_t>(at);
  }

  std::vector<std::int32_t> ends(count, -1);
  for (std::size_t l = 0; l < count; ++l) {
    const std::uint8_t want = kHasCode | kInCode | kStatementStart;
    if ((facts[l] & want) != want) continue;
    const std::size_t headerLast = statementEnd(l);
    if (!(facts[headerLast] & kColonEnd)) continue;
    std::size_t code = nextCode[headerLast + 1];
    if (code == count || width[code] <= width[l]) continue;  // no body
    std::size_t at;
    do {
      at = outdent[code];
      code = nextCode[at];
    } while (code < count && width[code] > width[l]);
    ends[l] = static_cast<std::int32_t>(at - 1);
  }
  return ends;
}

std::optional<Range> PythonStructure::OutlineRegionFromEnds(std::span<const std::int32_t> ends,
                                                            std::size_t line) {
  if (line >= ends.size() || ends[line] < 0) return std::nullopt;
  return RegionSpan(line, static_cast<std::size_t>(ends[line]));
}

std::optional<TextPos> PythonStructure::MatchBracket(std::size_t line, std::size_t column,
                                                     char16_t ch) {
  char16_t other = Partner(ch);
  std::size_t count = std::min(text_.LineCount(), styles_.LineCount());
  long depth = 0;
  if (IsOpener(ch)) {
    for (std::size_t l = line; l < count; ++l) {
      LineView v = View(l);
      for (std::size_t c = l == line ? column + 1 : 0; c < v.size; ++c) {
        if (v.styles[c] != kOperator) continue;
        if (v.text[c] == ch) {
          ++depth;
        } else if (v.text[c] == other) {
          if (depth == 0) return TextPos{static_cast<long>(l), static_cast<long>(c)};
          --depth;
        }
      }
    }
  } else {
    for (std::size_t l = line + 1; l-- > 0;) {
      LineView v = View(l);
      for (std::size_t c = l == line ? column : v.size; c-- > 0;) {
        if (v.styles[c] != kOperator) continue;
        if (v.text[c] == ch) {
          ++depth;
        } else if (v.text[c] == other) {
          if (depth == 0) return TextPos{static_cast<long>(l), static_cast<long>(c)};
          --depth;
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<TextPos> PythonStructure::MatchColon(std::size_t line, std::size_t column) {
  // Only the colon of a compound statement's header matches: its partner is
  // the keyword the statement starts with.
  if (UnclosedOpener(line, column)) return std::nullopt;
  std::size_t start = StatementStart(line);
  LineView v = View(start);
  if (!StartsWithKeyword(v, kCompoundKeywords)) return std::nullopt;
  return TextPos{static_cast<long>(start), FirstCode(v)};
}

std::optional<TextPos> PythonStructure::EnclosingContext(std::size_t line) {
  // No brace given: the bracket the line sits in, else its block's header.
  if (auto opener = UnclosedOpener(line, 0)) return opener;
  std::size_t start = StatementStart(line);
  long indent = LineIndent(start)->width;
  for (std::size_t l = start; l-- > 0 && start - l <= kScanLimit;) {
    LineView v = View(l);
    if (styles_.StartState(l) != kDefault || FirstCode(v) < 0) continue;
    std::size_t head = StatementStart(l);
    if (LineIndent(head)->width >= indent) {
      l = head;
      continue;
    }
    std::size_t last;
    if (!IsBlockHeader(head, &last)) return std::nullopt;
    return TextPos{static_cast<long>(head), FirstCode(View(head))};
  }
  return std::nullopt;
}

std::optional<TextPos> PythonStructure::MatchingBrace(std::size_t line, long column) {
  std::size_t count = std::min(text_.LineCount(), styles_.LineCount());
  if (line >= count) return std::nullopt;
  if (column < 0) return EnclosingContext(line);
  LineView v = View(line);
  std::size_t c = static_cast<std::size_t>(column);
  if (c >= v.size || v.styles[c] != kOperator) return std::nullopt;
  char16_t ch = v.text[c];
  if (IsOpener(ch) || IsCloser(ch)) return MatchBracket(line, c, ch);
  if (ch == u':') return MatchColon(line, c);
  return std::nullopt;
}

std::optional<std::array<Range, 2>> PythonStructure::BraceSpans(std::size_t line, long column) {
  if (column < 0) return std::nullopt;
  auto match = MatchingBrace(line, column);
  if (!match) return std::nullopt;
  std::array<Range, 2> spans;
  long l = static_cast<long>(line);
  spans[0] = Range{l, column, l, column + 1};
  LineView v = View(match->line);
  long end = match->column + 1;
  // A colon's partner is a whole keyword.
  std::uint8_t style = v.styles[match->column];
  if (style == kKeyword || style == kIdentifier) {
    while (static_cast<std::size_t>(end) < v.size && v.styles[end] == style) ++end;
  }
  spans[1] = Range{match->line, match->column, match->line, end};
  return spans;
}

}  // namespace kx::style
