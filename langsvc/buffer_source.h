#pragma once
// BufferSource: the per-buffer object that ties a buffer to its styling
// engine. While it lives it hears of every edit of the buffer and tells the
// engine, so that the colours follow the text.
#include <memory>
#include <vector>

#include "langsvc/background_check.h"
#include "langsvc/delay_thread.h"
#include "langsvc/task_items.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/hidden_regions.h"
#include "platform/vsip/service_provider.h"
#include "platform/vsip/task_list.h"
#include "platform/vsip/text_lines.h"
#include "platform/vsip/text_manager_events.h"
#include "styleengine/istyleengine.h"

namespace kx::langsvc {

class CompletionWorker;
class ViewFilter;

// The monitor's side of a buffer: it fans each edit out to the completion
// line queue, the delayed outlining and the view's background check, and it
// holds the check's task items (buffer_monitor.cpp).
class BufferSource final : public kx::com::Object<IVsTextLinesEvents, IVsTaskProvider, IVsTextManagerEvents> {
 public:
  BufferSource(IUnknown* package, IVsTextLines* buffer, IStyleEngine* engine)
      : package_(package), buffer_(buffer), engine_(engine) {}

  // Starts listening to the buffer's edits.
  HRESULT Initialize();
  // Stops listening and drops the buffer and the engine; later calls find it closed.
  void Close();

  bool initialized() const { return initialized_; }
  bool closed() const { return closed_; }
  IStyleEngine* engine() const { return engine_.Get(); }
  IVsTextLines* buffer() const { return buffer_.Get(); }

  // IVsTextLinesEvents
  void OnChangeLineText(const TextLineChange* pTextLineChange, BOOL fLast) override;
  void OnChangeLineAttributes(LONG iFirstLine, LONG iLastLine) override;

  // The environment's services (task list, text manager, UI shell); given
  // before Initialize.
  void set_site(IServiceProvider* site) { site_ = site; }
  // The view that last started or got the focus; Unregister forgets it when
  // it is that view.
  void RegisterView(ViewFilter* filter, RefreshThread* refresh, std::shared_ptr<CompletionWorker> worker);
  void UnregisterView(ViewFilter* filter);
  ViewFilter* registeredView() const { return view_; }
  // Queues the lines a change touched for the completion object.
  void QueueChangedLines(const TextLineChange& change);
  // Queues every line the buffer holds (the text it was opened with).
  void QueueAllLines();
  // Outlining: refreshes the regions from the engine (or removes them when
  // outlining is off); OutliningOptionChanged follows the option.
  void RefreshOutlining();
  void OutliningOptionChanged();
  bool outliningEnabled() const { return outliningEnabled_; }
  // Task items: the check's records replace the current items.
  void SetTaskRecords(const std::vector<TaskRecord>& records);
  void RemoveTasks();
  TaskItemEnum* tasks() const { return tasks_.Get(); }
  // The buffer's file (empty when it has none).
  std::u16string FileName() const;

  // IVsTaskProvider
  HRESULT EnumTaskItems(IVsEnumTaskItems** ppenum) override;
  HRESULT ImageList(void** phImageList) override;
  HRESULT SubcategoryList(ULONG cbstr, BSTR* rgbstr, ULONG* pcActual) override;
  HRESULT ReRegistrationKey(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnTaskListFinalRelease(IUnknown* pTaskList) override;

  // IVsTextManagerEvents: the engine takes the new indent and tab sizes.
  void OnUserPreferencesChanged(const VIEWPREFERENCES*, const FRAMEPREFERENCES*, const LANGPREFERENCES* pLangPrefs,
                                const FONTCOLORPREFERENCES*) override;

 private:
  void StartMonitor();
  void AfterChange(const TextLineChange& change);
  void ReportChangeFailure(const TextLineChange& change);
  void StopMonitor();
  void QueueLine(LONG line);
  void RemoveOutlining();

  kx::com::ComPtr<IServiceProvider> site_;
  ViewFilter* view_ = nullptr;
  RefreshThread* refresh_ = nullptr;
  std::shared_ptr<CompletionWorker> worker_;
  LONG lastSingleLine_ = -1;
  LONG lastCompletionLine_ = -1;
  kx::com::ComPtr<IVsHiddenTextManager> outlining_;
  bool outliningEnabled_ = true;
  kx::com::ComPtr<TaskItemEnum> tasks_;
  DWORD taskCookie_ = 0;
  DWORD managerCookie_ = 0;
  kx::com::ComPtr<IVsTextManagerEventsAdvise> managerEvents_;
  std::unique_ptr<DelayThread> delay_;

  kx::com::ComPtr<IUnknown> package_;
  kx::com::ComPtr<IVsTextLines> buffer_;
  kx::com::ComPtr<IStyleEngine> engine_;
  DWORD cookie_ = 0;
  bool initialized_ = false;
  bool closed_ = false;
};

}  // namespace kx::langsvc
