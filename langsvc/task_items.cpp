/*
 * Ties each task list entry to a marker in the text buffer, so that its position follows edits.
 * Mark makes the tie, and GetSpan asks the marker first and falls back to the recorded position;
 * Line and NavigateTo both go through it. TaskItemEnum hands the items out and cuts their ties in
 * Clear, after which an item a client still holds can give its text and recorded position but no
 * longer navigate.
 */
#include "langsvc/task_items.h"

#include "platform/com/bstr.h"

namespace kx::langsvc {
namespace {

// The caller owns the string. Copying stops at the first null character, and an empty text still
// gives a non-null string, so a null result means memory ran out.
HRESULT Out(BSTR* out, const std::u16string& text) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text.c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

TaskItem::TaskItem(const TaskRecord& record, std::u16string document, IVsTextLines* buffer, IVsTextManager* manager)
    : record_(record), document_(std::move(document)), buffer_(buffer), manager_(manager) {}

bool TaskItem::Mark() {
  kx::com::ComPtr<IVsTextLinesMarkers> markers;
  if (!buffer_ || FAILED(buffer_->QueryInterface(kx::com::IidOf<IVsTextLinesMarkers>(), markers.PutVoid())) || !markers)
    return false;
  // Any category other than a comment is marked as an error, the same split that get_Priority and
  // ImageListIndex make.
  const long type = record_.category == kCategoryComment ? kCommentMarker : kErrorMarker;
  // The item passes itself as the marker's client, through which the editor asks for GetTipText,
  // and keeps the marker in return; Unmark undoes this link.
  return SUCCEEDED(markers->CreateLineMarker(type, record_.startLine, record_.startColumn, record_.endLine,
                                             record_.endColumn, this, marker_.Put()));
}

void TaskItem::Unmark() {
  // The marker is moved out before it is invalidated, so a call back into the item during
  // Invalidate finds no marker and GetSpan uses the record.
  if (auto marker = std::move(marker_)) marker->Invalidate();
  buffer_.Reset();
  manager_.Reset();
}

HRESULT TaskItem::get_Priority(VSTASKPRIORITY* p) {
  if (!p) return E_POINTER;
  *p = record_.category == kCategoryComment ? TP_NORMAL : TP_HIGH;
  return S_OK;
}

HRESULT TaskItem::Category(VSTASKCATEGORY* p) {
  if (!p) return E_POINTER;
  *p = static_cast<VSTASKCATEGORY>(record_.category);
  return S_OK;
}

HRESULT TaskItem::SubcategoryIndex(int* p) {
  if (!p) return E_POINTER;
  *p = 0;
  return S_OK;
}

HRESULT TaskItem::ImageListIndex(LONG* p) {
  if (!p) return E_POINTER;
  *p = record_.category == kCategoryComment ? BMP_COMMENT : BMP_SQUIGGLE;
  return S_OK;
}

HRESULT TaskItem::get_Checked(BOOL* p) {
  if (!p) return E_POINTER;
  *p = FALSE;
  return S_OK;
}

HRESULT TaskItem::get_Text(BSTR* p) { return Out(p, record_.text); }
HRESULT TaskItem::Document(BSTR* p) { return Out(p, document_); }

HRESULT TaskItem::Line(LONG* p) {
  if (!p) return E_POINTER;
  TextSpan span{};
  *p = SUCCEEDED(GetSpan(&span)) ? span.iStartLine : record_.startLine;
  return S_OK;
}

HRESULT TaskItem::CanDelete(BOOL* p) {
  if (!p) return E_POINTER;
  *p = TRUE;
  return S_OK;
}

HRESULT TaskItem::IsReadOnly(int, BOOL* p) {
  if (!p) return E_POINTER;
  *p = TRUE;
  return S_OK;
}

HRESULT TaskItem::HasHelp(BOOL* p) {
  if (!p) return E_POINTER;
  *p = FALSE;
  return S_OK;
}

HRESULT TaskItem::NavigateTo() {
  // Unmark drops both references, so an item that outlives its list fails here instead of reaching
  // for the old buffer.
  if (!manager_ || !buffer_) return E_FAIL;
  TextSpan span{};
  if (FAILED(GetSpan(&span))) return E_FAIL;
  return manager_->NavigateToLineAndColumn(buffer_.Get(), GUID{}, span.iStartLine, span.iStartIndex, span.iEndLine,
                                           span.iEndIndex);
}

HRESULT TaskItem::GetSpan(TextSpan* span) {
  if (!span) return E_POINTER;
  if (marker_ && SUCCEEDED(marker_->GetCurrentSpan(span))) return S_OK;
  *span = {record_.startLine, record_.startColumn, record_.endLine, record_.endColumn};
  return S_OK;
}

HRESULT TaskItem::GetTipText(IUnknown*, BSTR* text) { return Out(text, record_.text); }

void TaskItemEnum::Clear() {
  // Releasing an item does not remove its marker while a client still holds the item, so each is
  // unmarked before the list lets go.
  for (auto& item : items_) item->Unmark();
  items_.clear();
  next_ = 0;
}

HRESULT TaskItemEnum::Next(ULONG celt, IVsTaskItem** rgelt, ULONG* pceltFetched) {
  // A null array is accepted only when nothing is asked for.
  if (!rgelt && celt) return E_POINTER;
  ULONG n = 0;
  // The position is kept between calls. With three items, Next(2) gives two and S_OK, and a second
  // Next(2) gives one and S_FALSE; the caller must release each item it receives.
  while (n < celt && next_ < items_.size()) {
    rgelt[n] = items_[next_++].Get();
    rgelt[n]->AddRef();
    ++n;
  }
  if (pceltFetched) *pceltFetched = n;
  return n == celt ? S_OK : S_FALSE;
}

}  // namespace kx::langsvc
