/*
 * Keeps a span in step with its buffer's edits and ends the marker when its text is gone. The
 * buffer calls Follow for each edit and then Invalidate on the markers that return false. A null
 * buffer pointer marks a marker as ended, and the span and type calls then fail with E_UNEXPECTED.
 */
#include "host/editor/text_marker.h"

#include "host/editor/text_buffer.h"

namespace kx::host {
namespace {

// Strict order, so equal positions are not before each other.
bool Before(LONG l1, LONG c1, LONG l2, LONG c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

}  // namespace

bool TextMarker::Follow(const TextLineChange& ch) {
  const bool hadText = Before(span_.iStartLine, span_.iStartIndex, span_.iEndLine, span_.iEndIndex);
  // A position at or before the change stays; one inside the replaced text
  // goes to the edge of the new text; one after it moves with the text.
  auto map = [&](LONG& l, LONG& c, bool start) {
    if (!Before(ch.iStartLine, ch.iStartIndex, l, c)) return;
    if (Before(l, c, ch.iOldEndLine, ch.iOldEndIndex)) {
      // The start goes to the end of the new text and the end to its start, so replacement text is
      // left out of a partly overlapped marker.
      l = start ? ch.iNewEndLine : ch.iStartLine;
      c = start ? ch.iNewEndIndex : ch.iStartIndex;
      return;
    }
    // Must run before the line number changes, as it tests the old one. If columns 2 to 5 become
    // one character, column 8 moves to 8 - 5 + 3 = 6.
    if (l == ch.iOldEndLine) c = c - ch.iOldEndIndex + ch.iNewEndIndex;
    l = l - ch.iOldEndLine + ch.iNewEndLine;
  };
  map(span_.iStartLine, span_.iStartIndex, true);
  map(span_.iEndLine, span_.iEndIndex, false);
  // A marker wholly inside replaced text has its ends crossed, so it collapses to the start of the
  // change.
  if (Before(span_.iEndLine, span_.iEndIndex, span_.iStartLine, span_.iStartIndex)) {
    span_.iStartLine = span_.iEndLine = ch.iStartLine;
    span_.iStartIndex = span_.iEndIndex = ch.iStartIndex;
  }
  const bool hasText = Before(span_.iStartLine, span_.iStartIndex, span_.iEndLine, span_.iEndIndex);
  // A marker that was already empty survives; only losing its text ends it.
  return !hadText || hasText;
}

void TextMarker::Detach(bool tellClient) {
  // Cleared before the client is told, so a client that calls Invalidate from the notice returns
  // at once.
  buffer_ = nullptr;
  if (tellClient && client_) client_->MarkerInvalidated();
  client_.Reset();
}

HRESULT TextMarker::GetType(long* piMarkerType) {
  if (!piMarkerType) return E_POINTER;
  if (!buffer_) return E_UNEXPECTED;
  *piMarkerType = type_;
  return S_OK;
}

HRESULT TextMarker::SetType(long iMarkerType) {
  if (!buffer_) return E_UNEXPECTED;
  type_ = iMarkerType;
  return S_OK;
}

HRESULT TextMarker::GetCurrentSpan(TextSpan* pSpan) {
  if (!pSpan) return E_POINTER;
  if (!buffer_) return E_UNEXPECTED;
  *pSpan = span_;
  return S_OK;
}

HRESULT TextMarker::ResetSpan(LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex) {
  if (!buffer_) return E_UNEXPECTED;
  LONG a = 0, b = 0;
  if (FAILED(buffer_->GetLengthOfLine(iStartLine, &a)) || FAILED(buffer_->GetLengthOfLine(iEndLine, &b)) ||
      iStartIndex < 0 || iStartIndex > a || iEndIndex < 0 || iEndIndex > b ||
      Before(iEndLine, iEndIndex, iStartLine, iStartIndex))
    return E_INVALIDARG;
  span_ = {iStartLine, iStartIndex, iEndLine, iEndIndex};
  return S_OK;
}

HRESULT TextMarker::Invalidate() {
  if (!buffer_) return S_OK;
  // Dropping the list's reference may release the last one, so this keeps the object alive until
  // the method returns.
  kx::com::ComPtr<TextMarker> self(this);
  TextBuffer* buffer = buffer_;
  Detach(true);
  buffer->DropMarker(this);
  return S_OK;
}

}  // namespace kx::host
