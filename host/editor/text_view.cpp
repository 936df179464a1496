/*
 * Runs editing commands against a text buffer and keeps the caret, the selection and the chain of
 * command filters in step with it. Command and TypeChar enter through Exec, which calls the head
 * of the chain; what the filters pass on reaches Editing, then EditorExec, which changes the
 * buffer with ReplaceLines and moves the caret only after that succeeds. The selection is whatever
 * lies between the anchor and the caret, so it is empty when the two coincide. The buffer can
 * change without the view being told, so stored positions are clamped before use. After CloseView,
 * Exec and QueryStatus return E_UNEXPECTED.
 */
#include "host/editor/text_view.h"

#include <algorithm>

namespace kx::host {
namespace {

// Strict order by line, then column: (2, 9) comes before (3, 0), and a position is not before
// itself.
bool Before(LONG l1, LONG c1, LONG l2, LONG c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

}  // namespace

// The end of every chain: forwards to the view's own handling.
class TextView::Editing final : public kx::com::Object<IOleCommandTarget> {
 public:
  explicit Editing(TextView* view) : view_(view) {}
  void Detach() { view_ = nullptr; }

  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD cmds[], OLECMDTEXT*) override {
    if (!view_) return E_UNEXPECTED;
    if (!group || *group != CMDSETID_StandardCommandSet2K) return OLECMDERR_E_UNKNOWNGROUP;
    if (!cmds) return E_POINTER;
    // A command outside the list gets zero flags and the call still succeeds, so one query can mix
    // known and unknown commands.
    for (ULONG i = 0; i < count; ++i) {
      switch (cmds[i].cmdID) {
        case ECMD_TYPECHAR: case ECMD_BACKSPACE: case ECMD_RETURN: case ECMD_LEFT: case ECMD_RIGHT:
          cmds[i].cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
          break;
        default:
          cmds[i].cmdf = 0;
      }
    }
    return S_OK;
  }
  HRESULT Exec(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT*) override {
    if (!view_) return E_UNEXPECTED;
    if (!group || *group != CMDSETID_StandardCommandSet2K) return OLECMDERR_E_UNKNOWNGROUP;
    return view_->EditorExec(id, in);
  }

 private:
  // Not a counted reference, as the view already owns this object and a counted one would make a
  // cycle. A filter can hold this object longer than the view lives, so ~TextView calls Detach,
  // and later calls then return E_UNEXPECTED.
  TextView* view_;
};

TextView::TextView(TextBuffer* buffer, IVsTextManager* prefs, const GUID& language)
    : buffer_(buffer), prefs_(prefs), language_(language) {
  editing_.Attach(new Editing(this));
}

TextView::~TextView() { static_cast<Editing*>(editing_.Get())->Detach(); }

// The pointer is borrowed: callers add a reference if they keep it or call through it.
IOleCommandTarget* TextView::Head() const { return filters_.empty() ? editing_.Get() : filters_.back().Get(); }

HRESULT TextView::Command(DWORD id, VARIANT* in, VARIANT* out) {
  return Exec(&CMDSETID_StandardCommandSet2K, id, OLECMDEXECOPT_DODEFAULT, in, out);
}

HRESULT TextView::TypeChar(char16_t c) {
  VARIANT v{};
  // EditorExec accepts a typed character only as VT_UI2.
  v.vt = VT_UI2;
  v.uiVal = c;
  return Command(ECMD_TYPECHAR, &v);
}

// The column may equal the length, which is the place after the last character: a line of 5
// characters takes columns 0 to 5.
bool TextView::ValidPosition(LONG line, LONG column) const {
  LONG length = 0;
  return SUCCEEDED(buffer_->GetLengthOfLine(line, &length)) && column >= 0 && column <= length;
}

// Pulls both ends of the selection back inside the buffer after text was removed behind the view's
// back. With 3 lines left and the last 2 characters long, a caret at (9, 4) becomes (2, 2). The
// line is clamped first because the column's limit depends on it.
void TextView::ClampCaret() {
  LONG count = 1;
  buffer_->GetLineCount(&count);
  auto clamp = [&](LONG& line, LONG& column) {
    line = std::clamp<LONG>(line, 0, count - 1);
    LONG length = 0;
    buffer_->GetLengthOfLine(line, &length);
    column = std::clamp<LONG>(column, 0, length);
  };
  clamp(caretLine_, caretColumn_);
  clamp(anchorLine_, anchorColumn_);
}

HRESULT TextView::GetBuffer(IVsTextLines** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  if (closed_) return E_UNEXPECTED;
  *ppBuffer = buffer_.Get();
  buffer_->AddRef();
  return S_OK;
}

HRESULT TextView::GetCaretPos(LONG* piLine, LONG* piColumn) {
  if (!piLine || !piColumn) return E_POINTER;
  if (closed_) return E_UNEXPECTED;
  ClampCaret();
  *piLine = caretLine_;
  *piColumn = caretColumn_;
  return S_OK;
}

HRESULT TextView::SetCaretPos(LONG iLine, LONG iColumn) {
  if (closed_) return E_UNEXPECTED;
  if (!ValidPosition(iLine, iColumn)) return E_INVALIDARG;
  caretLine_ = anchorLine_ = iLine;
  caretColumn_ = anchorColumn_ = iColumn;
  highlighted_.clear();
  return S_OK;
}

// Gives the selection in document order, whichever way it was made: anchor (4, 2) and caret (1, 7)
// give the span (1, 7) to (4, 2). An empty selection still fills the span but returns S_FALSE,
// which DeleteSelection relies on.
HRESULT TextView::GetSelectionSpan(TextSpan* pSpan) {
  if (!pSpan) return E_POINTER;
  if (closed_) return E_UNEXPECTED;
  ClampCaret();
  LONG l1 = anchorLine_, c1 = anchorColumn_, l2 = caretLine_, c2 = caretColumn_;
  if (Before(l2, c2, l1, c1)) std::swap(l1, l2), std::swap(c1, c2);
  *pSpan = {l1, c1, l2, c2};
  return l1 == l2 && c1 == c2 ? S_FALSE : S_OK;
}

// Unlike GetSelectionSpan this keeps the direction, so the end may come before the anchor.
HRESULT TextView::GetSelection(LONG* piAnchorLine, LONG* piAnchorCol, LONG* piEndLine, LONG* piEndCol) {
  if (!piAnchorLine || !piAnchorCol || !piEndLine || !piEndCol) return E_POINTER;
  if (closed_) return E_UNEXPECTED;
  ClampCaret();
  *piAnchorLine = anchorLine_;
  *piAnchorCol = anchorColumn_;
  *piEndLine = caretLine_;
  *piEndCol = caretColumn_;
  return S_OK;
}

HRESULT TextView::SetSelection(LONG iAnchorLine, LONG iAnchorCol, LONG iEndLine, LONG iEndCol) {
  if (closed_) return E_UNEXPECTED;
  // Both ends are checked before either is stored, so a refused call leaves the old selection
  // whole.
  if (!ValidPosition(iAnchorLine, iAnchorCol) || !ValidPosition(iEndLine, iEndCol)) return E_INVALIDARG;
  anchorLine_ = iAnchorLine;
  anchorColumn_ = iAnchorCol;
  caretLine_ = iEndLine;
  caretColumn_ = iEndCol;
  highlighted_.clear();
  return S_OK;
}

HRESULT TextView::HighlightMatchingBrace(DWORD, ULONG cSpans, TextSpan* rgBaseSpans) {
  if (closed_) return E_UNEXPECTED;
  if (cSpans && !rgBaseSpans) return E_POINTER;
  // The spans are copied, so the caller's array need not outlive the call; a count of zero clears
  // the highlight.
  highlighted_.assign(rgBaseSpans, rgBaseSpans + cSpans);
  return S_OK;
}

HRESULT TextView::AddCommandFilter(IOleCommandTarget* pNewCmdTarg, IOleCommandTarget** ppNextCmdTarg) {
  if (!pNewCmdTarg || !ppNextCmdTarg) return E_POINTER;
  *ppNextCmdTarg = nullptr;
  if (closed_) return E_UNEXPECTED;
  // Read before the new filter goes in: afterwards Head would return the new filter itself, and it
  // would forward commands to itself for ever.
  IOleCommandTarget* next = Head();
  filters_.emplace_back(pNewCmdTarg);
  *ppNextCmdTarg = next;
  next->AddRef();
  return S_OK;
}

HRESULT TextView::RemoveCommandFilter(IOleCommandTarget* pCmdTarg) {
  // Filters hold their next target, so only the front one can leave safely.
  if (!filters_.empty() && filters_.back().Get() == pCmdTarg) {
    filters_.pop_back();
    return S_OK;
  }
  auto it = std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.Get() == pCmdTarg; });
  if (it == filters_.end()) return E_INVALIDARG;
  filters_.erase(it);
  return S_OK;
}

HRESULT TextView::CenterLines(LONG iTopLine, LONG iCount) {
  // Views have no pixels: the front end reads where the user's eye should go.
  if (iTopLine < 0 || iCount < 0) return E_INVALIDARG;
  centredLine_ = iTopLine;
  return S_OK;
}

HRESULT TextView::CloseView() {
  if (closed_) return S_OK;
  // Set before anything is released, because a release can run a filter's or completion set's own
  // code. If that calls back, Exec is refused and a second CloseView returns at once.
  closed_ = true;
  completion_.Reset();
  // Newest first, as they were put in front of each other.
  while (!filters_.empty()) filters_.pop_back();
  return S_OK;
}

HRESULT TextView::QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) {
  if (closed_) return E_UNEXPECTED;
  kx::com::ComPtr<IOleCommandTarget> head(Head());
  return head->QueryStatus(pguidCmdGroup, cCmds, prgCmds, pCmdText);
}

HRESULT TextView::Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                       VARIANT* pvaOut) {
  if (closed_) return E_UNEXPECTED;
  // Holds a reference for the length of the call: a filter may remove itself while it handles the
  // command, and the list's reference could be the last one.
  kx::com::ComPtr<IOleCommandTarget> head(Head());
  return head->Exec(pguidCmdGroup, nCmdID, nCmdexecopt, pvaIn, pvaOut);
}

// Having nothing selected is a success with *deleted false, so callers can tell it from a failed
// edit. After a deletion the caret and anchor meet at the start of the span, the one end that
// still exists.
HRESULT TextView::DeleteSelection(bool* deleted) {
  *deleted = false;
  TextSpan span{};
  if (GetSelectionSpan(&span) != S_OK) return S_OK;
  HRESULT hr = buffer_->ReplaceLines(span.iStartLine, span.iStartIndex, span.iEndLine, span.iEndIndex, u"", 0,
                                     nullptr);
  if (FAILED(hr)) return hr;
  caretLine_ = anchorLine_ = span.iStartLine;
  caretColumn_ = anchorColumn_ = span.iStartIndex;
  *deleted = true;
  return S_OK;
}

// Replaces an empty range at the caret. The caret then goes to the end of the span the buffer
// reports, so text with line breaks needs no counting here. Callers delete the selection first.
HRESULT TextView::Insert(std::u16string_view text) {
  TextSpan changed{};
  HRESULT hr = buffer_->ReplaceLines(caretLine_, caretColumn_, caretLine_, caretColumn_, text.data(),
                                     static_cast<LONG>(text.size()), &changed);
  if (FAILED(hr)) return hr;
  caretLine_ = anchorLine_ = changed.iEndLine;
  caretColumn_ = anchorColumn_ = changed.iEndIndex;
  return S_OK;
}

HRESULT TextView::EditorExec(DWORD id, VARIANT* in) {
  ClampCaret();
  bool deleted = false;
  HRESULT hr = S_OK;
  switch (id) {
    case ECMD_TYPECHAR: {
      if (!in || in->vt != VT_UI2) return E_INVALIDARG;
      if (FAILED(hr = DeleteSelection(&deleted))) return hr;
      const char16_t c = static_cast<char16_t>(in->uiVal);
      hr = Insert(std::u16string_view(&c, 1));
      break;
    }
    case ECMD_RETURN: {
      // Must come before the line is read: deleting a selection can move the caret to another
      // line, and that line's break and indentation are the ones to copy.
      if (FAILED(hr = DeleteSelection(&deleted))) return hr;
      // The line break of the line the caret is on; block indentation copies
      // the whitespace the line starts with.
      LINEDATA data{};
      // Stays "\n" when the line data can't be had or its break is neither CRLF nor CR.
      std::u16string text = u"\n";
      if (SUCCEEDED(buffer_->GetLineData(caretLine_, &data, nullptr))) {
        if (data.iEolType == eolCRLF) text = u"\r\n";
        else if (data.iEolType == eolCR) text = u"\r";
        LANGPREFERENCES prefs{};
        prefs.guidLang = language_;
        if (prefs_ && SUCCEEDED(prefs_->GetUserPreferences(nullptr, nullptr, &prefs, nullptr)) &&
            prefs.IndentStyle == vsIndentStyleDefault) {
          // Stops at the caret, so Enter inside the indentation doesn't deepen it. With 8 leading
          // spaces and the caret at column 4, 4 are copied and the other 4 move down with the rest
          // of the line, making 8 again.
          LONG n = 0;
          while (n < data.iLength && n < caretColumn_ && (data.pszText[n] == u' ' || data.pszText[n] == u'\t')) ++n;
          text.append(data.pszText, static_cast<std::size_t>(n));
        }
        // Comes after the append, which reads data.pszText, and pairs with the successful
        // GetLineData.
        buffer_->ReleaseLineData(&data);
      }
      hr = Insert(text);
      break;
    }
    case ECMD_BACKSPACE: {
      // With a selection, removing it is the whole effect; no further character goes.
      if (FAILED(hr = DeleteSelection(&deleted)) || deleted) return hr;
      if (caretColumn_ > 0) {
        hr = buffer_->ReplaceLines(caretLine_, caretColumn_ - 1, caretLine_, caretColumn_, u"", 0, nullptr);
        if (SUCCEEDED(hr)) anchorColumn_ = --caretColumn_;
      } else if (caretLine_ > 0) {
        // At column 0 the range from the end of the previous line to the start of this one covers
        // just the line break. The length is read before the edit, since joining makes that line
        // longer: "ab" and "cd" become "abcd" with the caret at column 2.
        LONG length = 0;
        buffer_->GetLengthOfLine(caretLine_ - 1, &length);
        hr = buffer_->ReplaceLines(caretLine_ - 1, length, caretLine_, 0, u"", 0, nullptr);
        if (SUCCEEDED(hr)) {
          anchorLine_ = --caretLine_;
          anchorColumn_ = caretColumn_ = length;
        }
      }
      anchorLine_ = caretLine_;
      break;
    }
    case ECMD_LEFT:
    case ECMD_RIGHT: {
      // The caret steps over line ends: left from column 0 goes to the end of the previous line,
      // right from the end goes to column 0 of the next. At either end of the buffer it stays. The
      // anchor follows, so a selection collapses.
      LONG count = 1, length = 0;
      buffer_->GetLineCount(&count);
      buffer_->GetLengthOfLine(caretLine_, &length);
      if (id == ECMD_LEFT) {
        if (caretColumn_ > 0) {
          --caretColumn_;
        } else if (caretLine_ > 0) {
          --caretLine_;
          buffer_->GetLengthOfLine(caretLine_, &caretColumn_);
        }
      } else if (caretColumn_ < length) {
        ++caretColumn_;
      } else if (caretLine_ + 1 < count) {
        ++caretLine_;
        caretColumn_ = 0;
      }
      anchorLine_ = caretLine_;
      anchorColumn_ = caretColumn_;
      break;
    }
    default:
      return OLECMDERR_E_NOTSUPPORTED;
  }
  highlighted_.clear();
  return hr;
}

}  // namespace kx::host
