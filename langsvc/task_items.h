#pragma once
// Task items of a buffer's check: one per task record shown, each owning the
// line marker that shows it in the text, and the enumerator the task list reads.
#include <string>
#include <vector>

#include "langsvc/background_check.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/task_list.h"
#include "platform/vsip/text_manager.h"
#include "platform/vsip/text_markers.h"

namespace kx::langsvc {

// Marker types of the two categories.
inline constexpr long kCommentMarker = 0;
inline constexpr long kErrorMarker = 5;

class TaskItem final : public kx::com::Object<IVsTaskItem, IVsTaskItemSpan, IVsTextMarkerClient> {
 public:
  TaskItem(const TaskRecord& record, std::u16string document, IVsTextLines* buffer, IVsTextManager* manager);

  // Puts the item's marker on the buffer; false when the buffer makes none.
  bool Mark();
  // Takes the marker off and drops the buffer.
  void Unmark();
  const TaskRecord& record() const { return record_; }
  IVsTextLineMarker* marker() const { return marker_.Get(); }

  // IVsTaskItem
  HRESULT get_Priority(VSTASKPRIORITY* p) override;
  HRESULT Category(VSTASKCATEGORY* p) override;
  HRESULT SubcategoryIndex(int* p) override;
  HRESULT ImageListIndex(LONG* p) override;
  HRESULT get_Checked(BOOL* p) override;
  HRESULT get_Text(BSTR* p) override;
  HRESULT Document(BSTR* p) override;
  HRESULT Line(LONG* p) override;
  HRESULT Column(LONG*) override { return E_NOTIMPL; }
  HRESULT CanDelete(BOOL* p) override;
  HRESULT IsReadOnly(int, BOOL* p) override;
  HRESULT HasHelp(BOOL* p) override;
  HRESULT NavigateTo() override;
  // IVsTaskItemSpan: where the marker is now (it follows edits).
  HRESULT GetSpan(TextSpan* span) override;
  // IVsTextMarkerClient
  void MarkerInvalidated() override { marker_.Reset(); }
  HRESULT GetTipText(IUnknown*, BSTR* text) override;
  void OnBufferSave(LPCOLESTR) override {}
  void OnBeforeBufferClose() override {}

 private:
  TaskRecord record_;
  std::u16string document_;
  kx::com::ComPtr<IVsTextLines> buffer_;
  kx::com::ComPtr<IVsTextManager> manager_;
  kx::com::ComPtr<IVsTextLineMarker> marker_;
};

class TaskItemEnum final : public kx::com::Object<IVsEnumTaskItems> {
 public:
  void Add(TaskItem* item) { items_.emplace_back(item); }
  void Clear();
  const std::vector<kx::com::ComPtr<TaskItem>>& items() const { return items_; }

  HRESULT Next(ULONG celt, IVsTaskItem** rgelt, ULONG* pceltFetched) override;
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<kx::com::ComPtr<TaskItem>> items_;
  std::size_t next_ = 0;
};

}  // namespace kx::langsvc
