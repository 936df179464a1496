/*
 * Adapts the Python styling and structure code to the COM interface of one text buffer.
 * AttachBuffer styles the whole text and NotifyTextChange brings those styles up to date after an
 * edit; the queries check their output pointers and the line number, then answer from the stored
 * styles or from a PythonStructure built for that call over the live text. Until a buffer is
 * attached, queries by line fail with E_UNEXPECTED. Outline regions are the one structural answer
 * kept between calls, and they are dropped when the text or the tab size changes.
 */
#include "styleengine/style_engine.h"

#include <new>

#include "styleengine/python_lexer.h"
#include "styleengine/python_structure.h"

namespace kx::style {

// ---- BufferText ----

std::size_t BufferText::LineCount() {
  LONG count = 0;
  if (FAILED(buffer_->GetLineCount(&count)) || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

// The view points into line data that stays held only until the next Line call or the end of this
// object, so a caller has to finish with one line before it asks for another.
std::u16string_view BufferText::Line(std::size_t line) {
  ReleaseHeld();
  LINEDATA data{};
  if (FAILED(buffer_->GetLineData(static_cast<LONG>(line), &data, nullptr))) return {};
  held_ = data;
  holding_ = true;
  // An empty line is still held and has to be released, which is why holding_ is set before this
  // test.
  if (!data.pszText || data.iLength <= 0) return {};
  return {data.pszText, static_cast<std::size_t>(data.iLength)};
}

// Clearing holding_ pairs each successful GetLineData with one release, even when Line and the
// destructor both call this.
void BufferText::ReleaseHeld() {
  if (holding_) buffer_->ReleaseLineData(&held_);
  holding_ = false;
}

// ---- StyleEngine ----

namespace {

TextSpan ToSpan(const Range& r) {
  return {static_cast<LONG>(r.startLine), static_cast<LONG>(r.startColumn),
          static_cast<LONG>(r.endLine), static_cast<LONG>(r.endColumn)};
}

// C++ failures never cross the COM boundary.
template <class F>
HRESULT Guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

// The limit is the number of styled lines, not the buffer's own count. With 10 styled lines, 0 to
// 9 pass and 10 gives E_INVALIDARG.
HRESULT StyleEngine::CheckLine(LONG line) const {
  if (!buffer_) return E_UNEXPECTED;
  if (line < 0 || static_cast<std::size_t>(line) >= styles_.LineCount()) return E_INVALIDARG;
  return S_OK;
}

HRESULT StyleEngine::GetStartState(LONG* piState) {
  if (!piState) return E_POINTER;
  *piState = kStartState;
  return S_OK;
}

HRESULT StyleEngine::AttachBuffer(IVsTextLines* pBuffer) {
  if (!pBuffer) return E_INVALIDARG;
  return Guarded([&] {
    buffer_ = pBuffer;
    // Cleared before the restyle, so that a failure there cannot leave regions of the previous
    // text marked as current.
    outlineCurrent_ = false;
    BufferText text(pBuffer);
    styles_.Restyle(text);
    return S_OK;
  });
}

HRESULT StyleEngine::GetLineStyles(LONG iLine, DWORD dwReserved, const BYTE** ppStyles,
                                   LONG* piCount) {
  if (!ppStyles || !piCount) return E_POINTER;
  *ppStyles = nullptr;
  *piCount = 0;
  if (HRESULT hr = CheckLine(iLine); FAILED(hr)) return hr;
  if (dwReserved != 0) return E_INVALIDARG;
  // Static, so the address outlives the call: an empty line answers with a non-null pointer and a
  // count of 0.
  static const BYTE kNone = 0;
  auto styles = styles_.Styles(static_cast<std::size_t>(iLine));
  *ppStyles = styles.empty() ? &kNone : styles.data();
  *piCount = static_cast<LONG>(styles.size());
  return S_OK;
}

HRESULT StyleEngine::GetLineState(LONG iLine, LONG* piState) {
  if (!piState) return E_POINTER;
  if (HRESULT hr = CheckLine(iLine); FAILED(hr)) return hr;
  *piState = styles_.State(static_cast<std::size_t>(iLine));
  return S_OK;
}

HRESULT StyleEngine::NotifyTextChange(const TextLineChange* pChange) {
  if (!pChange) return E_POINTER;
  if (!buffer_) return E_UNEXPECTED;
  const TextLineChange& c = *pChange;
  return Guarded([&] {
    outlineCurrent_ = false;
    BufferText text(buffer_.Get());
    // For example, a start of 5 with a new end of 4 is refused here and leads to a full restyle.
    if (c.iStartLine < 0 || c.iOldEndLine < c.iStartLine || c.iNewEndLine < c.iStartLine) {
      // A record that makes no sense: trust only the buffer.
      styles_.Restyle(text);
    } else {
      styles_.Update(text, static_cast<std::size_t>(c.iStartLine),
                     static_cast<std::size_t>(c.iOldEndLine), static_cast<std::size_t>(c.iNewEndLine));
    }
    return S_OK;
  });
}

HRESULT StyleEngine::SetIndentSizes(LONG iIndentSize, LONG iTabSize) {
  // Both sizes are checked before either is stored, so a refused call changes nothing. An indent
  // of 0 is accepted, a tab size of 0 is not.
  if (iIndentSize < 0 || iTabSize <= 0) return E_INVALIDARG;
  indentSize_ = iIndentSize;
  if (iTabSize != tabSize_) outlineCurrent_ = false;  // widths change
  tabSize_ = iTabSize;
  return S_OK;
}

HRESULT StyleEngine::GetNextLineIndent(LONG iLine, LONG iIndentSize, LONG* piWidth) {
  if (!piWidth) return E_POINTER;
  *piWidth = 0;
  if (HRESULT hr = CheckLine(iLine); FAILED(hr)) return hr;
  return Guarded([&] {
    BufferText text(buffer_.Get());
    PythonStructure structure(text, styles_, tabSize_);
    // A negative indent size selects the one from SetIndentSizes; 0 counts as a real size and is
    // passed on.
    auto width = structure.NextLineIndent(static_cast<std::size_t>(iLine),
                                          iIndentSize >= 0 ? iIndentSize : indentSize_);
    if (!width) return E_FAIL;
    *piWidth = static_cast<LONG>(*width);
    return S_OK;
  });
}

HRESULT StyleEngine::GetLineIndent(LONG iLine, LONG* piWidth, LONG* piLeading) {
  if (!piWidth || !piLeading) return E_POINTER;
  *piWidth = *piLeading = 0;
  if (HRESULT hr = CheckLine(iLine); FAILED(hr)) return hr;
  BufferText text(buffer_.Get());
  PythonStructure structure(text, styles_, tabSize_);
  auto indent = structure.LineIndent(static_cast<std::size_t>(iLine));
  if (!indent) return E_INVALIDARG;
  *piWidth = static_cast<LONG>(indent->width);
  *piLeading = static_cast<LONG>(indent->leading);
  return S_OK;
}

HRESULT StyleEngine::GetOutlineRegion(LONG iLine, TextSpan* pSpan) {
  if (!pSpan) return E_POINTER;
  *pSpan = TextSpan{};
  if (HRESULT hr = CheckLine(iLine); FAILED(hr)) return hr;
  return Guarded([&] {
    BufferText text(buffer_.Get());
    PythonStructure structure(text, styles_, tabSize_);
    // One pass fills the regions for the whole buffer, and later lines only look theirs up. The
    // flag is set after the assignment, so an exception in OutlineEnds leaves it down and the next
    // call tries again.
    if (!outlineCurrent_ || outlineEnds_.size() != styles_.LineCount()) {
      outlineEnds_ = structure.OutlineEnds();
      outlineCurrent_ = true;
    }
    auto region = structure.OutlineRegionFromEnds(outlineEnds_, static_cast<std::size_t>(iLine));
    // S_FALSE is a success code: the line is valid but no region starts there, and the span stays
    // zeroed.
    if (!region) return S_FALSE;
    *pSpan = ToSpan(*region);
    return S_OK;
  });
}

HRESULT StyleEngine::FindMatchingBrace(LONG iLine, LONG iColumn, LONG* piMatchLine,
                                       LONG* piMatchColumn) {
  if (!piMatchLine || !piMatchColumn) return E_POINTER;
  *piMatchLine = *piMatchColumn = 0;
  if (HRESULT hr = CheckLine(iLine); FAILED(hr)) return hr;
  return Guarded([&] {
    BufferText text(buffer_.Get());
    PythonStructure structure(text, styles_, tabSize_);
    auto match = structure.MatchingBrace(static_cast<std::size_t>(iLine), iColumn);
    if (!match) return E_FAIL;
    *piMatchLine = static_cast<LONG>(match->line);
    *piMatchColumn = static_cast<LONG>(match->column);
    return S_OK;
  });
}

HRESULT StyleEngine::GetBraceSpans(LONG iLine, LONG iColumn, TextSpan* pSpans) {
  if (!pSpans) return E_POINTER;
  // The caller must supply room for two spans, since both are written even when the line is then
  // refused.
  pSpans[0] = pSpans[1] = TextSpan{};
  if (HRESULT hr = CheckLine(iLine); FAILED(hr)) return hr;
  return Guarded([&] {
    BufferText text(buffer_.Get());
    PythonStructure structure(text, styles_, tabSize_);
    auto spans = structure.BraceSpans(static_cast<std::size_t>(iLine), iColumn);
    if (!spans) return E_FAIL;
    pSpans[0] = ToSpan((*spans)[0]);
    pSpans[1] = ToSpan((*spans)[1]);
    return S_OK;
  });
}

}  // namespace kx::style
