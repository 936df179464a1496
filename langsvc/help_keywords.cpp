/*
 * Finds words by the style byte of each column rather than by their characters, and offers them as
 * help keywords. ReadLine pairs a line's text with its styles, Run widens a column to its stretch
 * of equal style, and the words gather in a sorted set. HelpWords chooses between caret and
 * selection, and FillHelpContext turns the outcome into attributes.
 */
#include "langsvc/help_keywords.h"

#include <algorithm>
#include <set>

#include "platform/com/bstr.h"
#include "platform/win/codepage.h"

namespace kx::langsvc {
namespace {

// Styles outside this set and the neutral one, such as 1, yield no word and also stop the search
// from the caret.
bool IsWordStyle(BYTE s) { return s == 5 || s == 8 || s == 9 || s == 11; }
bool IsNeutralStyle(BYTE s) { return s == 0 || s == 10; }

// The text is a copy, while styles is the engine's pointer and is not freed here. The two lengths
// can differ, so callers compare them.
struct Line {
  std::u16string text;
  const BYTE* styles = nullptr;
  LONG count = 0;
};

bool ReadLine(IVsTextLines* buffer, IStyleEngine* engine, LONG line, Line* out) {
  LONG length = 0;
  if (FAILED(buffer->GetLengthOfLine(line, &length))) return false;
  BSTR b = nullptr;
  if (FAILED(buffer->GetLineText(line, 0, line, length, &b))) return false;
  out->text.assign(kx::com::BstrView(b));
  SysFreeString(b);
  // A null styles pointer passes only with a count of 0, so any column below count can be read.
  return SUCCEEDED(engine->GetLineStyles(line, 0, &out->styles, &out->count)) && (out->styles || !out->count);
}

// The run of one style around column c: [first, last].
void Run(const Line& l, LONG c, LONG* first, LONG* last) {
  // c must be below count. Only the same style joins: with styles 0 5 5 8, column 1 gives [1, 2].
  const BYTE s = l.styles[c];
  *first = c;
  while (*first > 0 && l.styles[*first - 1] == s) --*first;
  *last = c;
  while (*last + 1 < l.count && l.styles[*last + 1] == s) ++*last;
}

using WordSet = std::set<std::string>;  // ANSI text, so the set's order is the byte order

void AddWord(const Line& l, LONG c, WordSet* words) {
  LONG first = 0, last = 0;
  Run(l, c, &first, &last);
  // Kept as UTF-8, which drops duplicates and sorts "Zoo" before "abc".
  words->insert(win::Utf16ToUtf8(std::u16string_view(l.text).substr(first, last - first + 1)));
}

void CaretWords(const Line& l, LONG c, WordSet* words) {
  const LONG n = l.count;
  if (c < 0 || c > n) return;
  const bool atEnd = c == n;
  const BYTE s = atEnd ? 0 : l.styles[c];
  if (IsWordStyle(s) && !atEnd) {
    AddWord(l, c, words);
    return;
  }
  if (!IsNeutralStyle(s)) return;
  // From blank space both neighbours count: in "foo  bar" a caret at column 3 steps left to "foo"
  // and right over both blanks to "bar".
  LONG left = c;
  while (left >= 0 && left < n && l.styles[left] == s) --left;
  // At the end of the line only the character just before the caret is looked at; on an empty line
  // left becomes -1 and nothing is added.
  if (atEnd) left = c - 1;
  if (left >= 0 && IsWordStyle(l.styles[left])) AddWord(l, left, words);
  LONG right = c;
  while (right < n && l.styles[right] == s) ++right;
  if (!atEnd && right < n - 1 && IsWordStyle(l.styles[right])) AddWord(l, right, words);
}

}  // namespace

std::optional<std::vector<std::u16string>> HelpWords(IVsTextLines* buffer, IStyleEngine* engine,
                                                     const TextSpan& span) {
  WordSet words;
  const bool empty = span.iStartLine == span.iEndLine && span.iStartIndex == span.iEndIndex;
  if (empty) {
    Line l;
    // A line that cannot be read gives an empty list, not nullopt, so the fixed topics are still
    // added.
    if (ReadLine(buffer, engine, span.iStartLine, &l)) {
      // Styles that do not cover the line: nothing is said about it at all.
      if (static_cast<LONG>(l.text.size()) > l.count) return std::nullopt;
      CaretWords(l, span.iStartIndex, &words);
    }
  } else {
    LONG startCol = span.iStartIndex, endCol = span.iEndIndex;
    for (LONG line = span.iStartLine; line <= span.iEndLine; ++line) {
      Line l;
      if (!ReadLine(buffer, engine, line, &l)) continue;
      // Columns below n exist in both the text and the styles.
      const LONG n = std::min<LONG>(l.count, static_cast<LONG>(l.text.size()));
      // A word cut by either end of the selection counts whole.
      if (line == span.iStartLine && startCol > 0 && startCol <= n && IsWordStyle(l.styles[startCol - 1]) &&
          (startCol == n || l.styles[startCol] == l.styles[startCol - 1])) {
        // A selection starting at column 3 of a word in columns 0 to 5 is moved back to 0.
        LONG first = 0, last = 0;
        Run(l, startCol - 1, &first, &last);
        startCol = first;
      }
      if (line == span.iEndLine && endCol > 0 && endCol < n && IsWordStyle(l.styles[endCol]) &&
          l.styles[endCol - 1] == l.styles[endCol]) {
        LONG first = 0, last = 0;
        Run(l, endCol, &first, &last);
        // endCol is exclusive, hence the column after the word's last.
        endCol = last + 1;
      }
      for (LONG c = std::max<LONG>(startCol, 0); c < std::min(endCol, n);) {
        if (!IsWordStyle(l.styles[c])) {
          ++c;
          continue;
        }
        LONG first = 0, last = 0;
        Run(l, c, &first, &last);
        AddWord(l, c, &words);
        // Jumping past the run keeps the word from being added again for each of its columns.
        c = last + 1;
      }
    }
  }
  std::vector<std::u16string> out;
  for (const auto& w : words) out.push_back(win::Utf8ToUtf16(w));
  return out;
}

HRESULT FillHelpContext(IVsTextLines* buffer, IStyleEngine* engine, const TextSpan& span, IVsUserContext* context) {
  context->RemoveAttribute(nullptr, nullptr);
  std::optional<std::vector<std::u16string>> found = HelpWords(buffer, engine, span);
  if (!found) return S_OK;
  const std::vector<std::u16string>& words = *found;
  context->AddAttribute(VSUC_Usage_Filter, u"DevLang", u"MV.Kestrix");
  context->AddAttribute(VSUC_Usage_LookupF1, u"keyword", u"MV.Kestrix.PythonDocumentation");
  context->AddAttribute(VSUC_Usage_Lookup, u"keyword", u"MV.Kestrix.Overview");
  for (const auto& w : words) {
    // The word "len" becomes "MV.Kestrix.len". The first failure ends the loop and keeps what was
    // already added.
    HRESULT hr = context->AddAttribute(VSUC_Usage_LookupF1, u"keyword", (u"MV.Kestrix." + w).c_str());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace kx::langsvc
