/*
 * Parses completion answers into named entries with glyphs and serves them to the editor's
 * completion window. The command decides the separator and the default glyph. Fill stores the
 * parsed entries, the display calls read them, and Dismiss empties the list.
 */
#include "langsvc/completion_list.h"

#include <algorithm>

namespace kx::langsvc {
namespace {

constexpr LONG kModuleGlyph = 20;
constexpr LONG kFolderGlyph = 35;
constexpr LONG kFunctionGlyph = 13;

LONG GlyphOfKind(char16_t kind) {
  switch (kind) {
    case u'c': return 14;
    case u'd': return 35;
    case u'f': return 13;
    case u'm': return 20;
    case u'p': return 30;
    case u'v': return 17;
    default: return -1;
  }
}

LONG GlyphOfMark(char16_t mark) {
  switch (mark) {
    case u'$': return 39;
    case u'@': return 40;
    case u'%': return 41;
    default: return -1;
  }
}

}  // namespace

// Gives each answer command a fixed slot from 0 to 7, or -1 for a command that is no such answer.
int PendingSlotOf(DWORD command) {
  switch (command) {
    case kCmdVarsAnswer: return 0;
    case kCmdMethodsAnswer: return 1;
    case kCmdPropertiesAnswer: return 2;
    case kCmdFileListAnswer: return 3;
    case kCmdArgNamesAnswer: return 4;
    case kCmdSubPathsAnswer: return 5;
    case kCmdTopLevelDirsAnswer: return 6;
    case kCmdTopLevelNamesAnswer: return 7;
    default: return -1;
  }
}

char16_t SeparatorOf(DWORD command) {
  if (command == kCmdFileListAnswer) return u';';
  // A separator of 0 makes ParseCompletionAnswer return an empty list.
  if (command == kCmdArgNamesAnswer || PendingSlotOf(command) < 0) return 0;
  return u':';
}

std::vector<CompletionEntry> ParseCompletionAnswer(std::u16string_view s, char16_t sep, DWORD command) {
  std::vector<CompletionEntry> out;
  if (s.empty() || !sep) return out;
  const std::size_t count = 1 + static_cast<std::size_t>(std::count(s.begin(), s.end(), sep));
  out.reserve(count);
  const LONG plainGlyph = command == kCmdFileListAnswer ? kFolderGlyph : kFunctionGlyph;
  std::size_t i = 0;
  while (i < s.size() && out.size() < count) {
    if (s[i] == sep) {  // an empty entry uses up no number
      ++i;
      continue;
    }
    CompletionEntry e;
    e.glyph = plainGlyph;
    if (i + 1 < s.size() && s[i + 1] == u'!' && GlyphOfKind(s[i]) >= 0) {
      e.glyph = GlyphOfKind(s[i]);
      i += 2;
    } else if (i + 1 < s.size() && s[i + 1] == u'!' && s[i] >= u'a' && s[i] <= u'z') {
      // The prefix is dropped from the name, but the plain glyph stays.
      i += 2;  // a kind letter without a glyph of its own
    } else if (GlyphOfMark(s[i]) >= 0) {
      e.glyph = GlyphOfMark(s[i]);
      ++i;
    }
    std::size_t end = i;
    while (end < s.size() && s[end] != sep && !(s[end] == u'?' && end + 1 < s.size() && s[end + 1] == u'!')) ++end;
    e.name.assign(s.substr(i, end - i));
    i = end;
    bool stop = false;
    if (i < s.size() && s[i] == u'?') {
      // A description runs to a "#!" that ends the entry; without one the rest
      // of the answer cannot be told apart and is left out.
      std::size_t from = i + 2, marker = std::u16string_view::npos;
      for (std::size_t k = s.find(u"#!", from); k != std::u16string_view::npos; k = s.find(u"#!", k + 1)) {
        // A "#!" counts as the end only before a separator or at the end of the answer; elsewhere
        // it belongs to the description.
        if (k + 2 == s.size() || s[k + 2] == sep) {
          marker = k;
          break;
        }
      }
      if (marker == std::u16string_view::npos) {
        stop = true;
      } else {
        e.description.assign(s.substr(from, marker - from));
        i = marker + 2;
      }
    }
    if (i < s.size() && s[i] == sep) ++i;
    // "util.py" becomes "util" with the module glyph, whatever glyph its prefix gave. The size
    // test keeps a bare ".py" from turning into an empty name.
    if (command == kCmdFileListAnswer && e.name.size() > 3 && e.name.ends_with(u".py")) {
      e.name.resize(e.name.size() - 3);
      e.glyph = kModuleGlyph;
    }
    out.push_back(std::move(e));
    if (stop) break;
  }
  if (out.empty()) return out;
  while (out.size() < count) out.push_back({u"????", u"", plainGlyph});
  return out;
}

CompletionList::CompletionList(IVsTextView* view) : view_(view) {}

bool CompletionList::Fill(std::u16string_view answer, char16_t separator, DWORD command) {
  flags_ = 0;
  std::vector<CompletionEntry> entries = ParseCompletionAnswer(answer, separator, command);
  // An answer without entries leaves the earlier list in place and still showing.
  if (entries.empty()) return false;
  entries_ = std::move(entries);
  filled_ = true;
  return true;
}

HRESULT CompletionList::GetDisplayText(LONG iIndex, const OLECHAR** ppszText, LONG* piGlyph) {
  if (!filled_ || iIndex < 0 || iIndex >= static_cast<LONG>(entries_.size())) return E_FAIL;
  // The pointer leads into the stored entry, so it holds only until the next successful Fill or
  // Dismiss.
  if (ppszText) *ppszText = entries_[static_cast<std::size_t>(iIndex)].name.c_str();
  if (piGlyph) *piGlyph = entries_[static_cast<std::size_t>(iIndex)].glyph;
  return S_OK;
}

// The glyph images belong to the editor's drawing; a set without pixels has none.
HRESULT CompletionList::GetImageList(void** phImages) {
  if (phImages) *phImages = nullptr;
  return E_NOTIMPL;
}

// Start and end are both the caret column, which makes the extent empty. Each output pointer may
// be null.
HRESULT CompletionList::GetInitialExtent(LONG* piLine, LONG* piStartCol, LONG* piEndCol) {
  LONG line = 0, column = 0;
  if (!view_ || FAILED(view_->GetCaretPos(&line, &column))) return E_FAIL;
  if (piLine) *piLine = line;
  if (piStartCol) *piStartCol = column;
  if (piEndCol) *piEndCol = column;
  return S_OK;
}

void CompletionList::Dismiss() {
  entries_.clear();
  flags_ = 0;
  filled_ = false;
}

}  // namespace kx::langsvc
