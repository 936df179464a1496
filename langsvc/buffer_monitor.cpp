// The BufferSource's monitoring: the completion line queue, the delayed
// outlining refresh, the view's background check and the task items.
#include <atomic>
#include <cstdio>
#include <thread>

#include "langsvc/buffer_source.h"
#include "langsvc/completion_worker.h"
#include "langsvc/guids.h"
#include "langsvc/language_options.h"
#include "langsvc/task_items.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/vsip/persist_file.h"
#include "platform/vsip/status_bar.h"
#include "platform/vsip/text_manager.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/event.h"
#include "platform/win/wait_core.h"

namespace kx::langsvc {

// Each editor service is optional: without one, its pointer stays null or its cookie stays zero,
// and the methods that depend on it test for that and return. Only a missing site stops the whole
// start.
void BufferSource::StartMonitor() {
  if (!site_) return;
  kx::com::ComPtr<IVsTextManager> manager;
  if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SVsTextManager, manager.Put())) && manager) {
    LANGPREFERENCES lang{};
    lang.guidLang = kLanguageGuid;
    // A size that the preferences report as 0 goes to the engine as 4, while a size of 8 passes
    // unchanged. The engine must already be attached, or the sizes are skipped.
    if (SUCCEEDED(manager->GetUserPreferences(nullptr, nullptr, &lang, nullptr)) && engine_)
      engine_->SetIndentSizes(lang.uIndentSize > 0 ? static_cast<LONG>(lang.uIndentSize) : 4,
                              lang.uTabSize > 0 ? static_cast<LONG>(lang.uTabSize) : 4);
    // Without the hidden-text service there is no outlining.
    manager->QueryInterface(kx::com::IidOf<IVsHiddenTextManager>(), outlining_.PutVoid());
    // After a failed advise the pointer is dropped too, so StopMonitor does not try to end a
    // subscription that was never made.
    if (SUCCEEDED(manager->QueryInterface(kx::com::IidOf<IVsTextManagerEventsAdvise>(), managerEvents_.PutVoid())) &&
        managerEvents_ && FAILED(managerEvents_->AdviseTextManagerEvents(this, &managerCookie_)))
      managerEvents_.Reset();
  }
  // The list has to exist before the provider is registered, because EnumTaskItems answers
  // E_UNEXPECTED while tasks_ is null.
  tasks_ = kx::com::Make<TaskItemEnum>();
  kx::com::ComPtr<IVsTaskList> list;
  if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SVsTaskList, list.Put())) && list)
    list->RegisterTaskProvider(this, &taskCookie_);
  kx::com::ComPtr<IVsUIShell> shell;
  kx::vsip::QueryService(site_.Get(), SID_SVsUIShell, shell.Put());
  delay_ = std::make_unique<DelayThread>(shell.Get());
}

// Must run while buffer_ is still set, since RemoveOutlining returns early without it and would
// leave the regions in the editor. The order inside matters as well: the delay thread goes before
// the outlining it triggers, and the regions go before the service that finds them.
void BufferSource::StopMonitor() {
  if (managerEvents_ && managerCookie_) managerEvents_->UnadviseTextManagerEvents(managerCookie_);
  managerEvents_.Reset();
  managerCookie_ = 0;
  delay_.reset();
  RemoveOutlining();
  outlining_.Reset();
  if (tasks_) tasks_->Clear();
  // A zero cookie means that registration failed or that the task list has already let go of this
  // provider, so there is nothing to unregister.
  if (taskCookie_ && site_) {
    kx::com::ComPtr<IVsTaskList> list;
    if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SVsTaskList, list.Put())) && list)
      list->UnregisterTaskProvider(taskCookie_);
  }
  taskCookie_ = 0;
  tasks_.Reset();
  view_ = nullptr;
  refresh_ = nullptr;
  worker_.reset();
  // Released last because unregistering the task provider still asks the site for the task list.
  site_.Reset();
}

// One view is served at a time: a later registration replaces the earlier one together with its
// check thread and completion worker.
void BufferSource::RegisterView(ViewFilter* filter, RefreshThread* refresh, std::shared_ptr<CompletionWorker> worker) {
  if (closed_) return;
  view_ = filter;
  refresh_ = refresh;
  worker_ = std::move(worker);
}

void BufferSource::UnregisterView(ViewFilter* filter) {
  // A view that was already replaced must not cut off its successor, so only the view registered
  // now can clear these members.
  if (view_ != filter) return;
  view_ = nullptr;
  refresh_ = nullptr;
  worker_.reset();
}

void BufferSource::ReportChangeFailure(const TextLineChange& change) {
  kx::com::ComPtr<IVsStatusbar> status;
  if (!site_ || FAILED(kx::vsip::QueryService(site_.Get(), SID_SVsStatusbar, status.Put())) || !status) return;
  char text[160];
  if (change.iStartLine < change.iNewEndLine)
    std::snprintf(text, sizeof text, "Mavrel Plug-In: unspecified error on text change on lines %d through %d.",
                  static_cast<int>(change.iStartLine), static_cast<int>(change.iNewEndLine));
  else
    std::snprintf(text, sizeof text, "Mavrel Plug-In: unspecified error at text change on line %d.",
                  static_cast<int>(change.iStartLine));
  // Widening character by character is enough because both messages are plain ASCII.
  std::u16string wide(text, text + std::char_traits<char>::length(text));
  status->SetText(wide.c_str());
}

// Hands one edit to three consumers, each with its own condition. The two Kick calls only arm a
// delayed run, while changed lines are queued at once. The background-check option is read on each
// edit, so switching it takes effect from the next one.
void BufferSource::AfterChange(const TextLineChange& change) {
  if (!initialized_) return;
  if (outlining_ && outliningEnabled_ && delay_) delay_->Kick();
  if (refresh_ && LanguageOptions::Instance().backgroundCheck()) refresh_->Kick();
  QueueChangedLines(change);
}

void BufferSource::QueueChangedLines(const TextLineChange& change) {
  if (closed_ || !initialized_ || !worker_) return;
  const LONG lo = std::min(change.iStartLine, change.iNewEndLine);
  const LONG hi = std::max(change.iStartLine, change.iNewEndLine);
  bool queued = false;
  // The held line is queued here only when it lies outside the new range. Inside, the loop below
  // takes it, or it is the end line again and stays held.
  if (lastCompletionLine_ != -1 && lastCompletionLine_ != lo && (lastCompletionLine_ < lo || lastCompletionLine_ > hi)) {
    QueueLine(lastCompletionLine_);
    queued = true;
  }
  for (LONG line = lo; line < hi; ++line) {
    QueueLine(line);
    queued = true;
  }
  lastCompletionLine_ = hi;
  // One signal after the loop covers the whole batch, so the worker is not woken for each line.
  if (queued) worker_->Signal(kEvTextChanged);
}

// Queues the full text without touching lastCompletionLine_, so the line held back by the last
// edit stays held even though its present text is queued too.
void BufferSource::QueueAllLines() {
  LONG count = 0;
  if (closed_ || !initialized_ || !worker_ || !buffer_ || FAILED(buffer_->GetLineCount(&count))) return;
  for (LONG line = 0; line < count; ++line) QueueLine(line);
  worker_->Signal(kEvTextChanged);
  // The outline of the opened text comes after the same pause as an edit's.
  if (outlining_ && outliningEnabled_ && delay_) delay_->Kick();
  if (refresh_ && LanguageOptions::Instance().backgroundCheck()) refresh_->Kick();
}

void BufferSource::QueueLine(LONG line) {
  LONG count = 0, length = 0;
  // The range is checked against the present line count because the held line may have been
  // deleted since it was remembered.
  if (line < 0 || !buffer_ || FAILED(buffer_->GetLineCount(&count)) || line >= count) return;
  if (FAILED(buffer_->GetLengthOfLine(line, &length)) || length == 0) return;
  BSTR text = nullptr;
  if (FAILED(buffer_->GetLineText(line, 0, line, length, &text)) || !text) return;
  PendingLine p{line, std::u16string(kx::com::BstrView(text)), length};
  // The text is copied into the record before the BSTR, which this method owns, is freed.
  SysFreeString(text);
  worker_->QueueLine(std::move(p));
}

// ---- outlining ----

void BufferSource::RemoveOutlining() {
  if (!outlining_ || !buffer_) return;
  kx::com::ComPtr<IVsHiddenTextSession> session;
  if (outlining_->GetHiddenTextSession(buffer_.Get(), session.Put()) != S_OK || !session) return;
  kx::com::ComPtr<IVsEnumHiddenRegions> regions;
  if (FAILED(session->EnumHiddenRegions(FHR_ALL_REGIONS, 0, nullptr, regions.Put())) || !regions) return;
  // Regions are collected first and removed afterwards, so the enumerator is not walked while the
  // set it lists is changing.
  std::vector<kx::com::ComPtr<IVsHiddenRegion>> all;
  for (;;) {
    IVsHiddenRegion* r = nullptr;
    ULONG n = 0;
    if (regions->Next(1, &r, &n) != S_OK || n == 0) break;
    // Attach takes over the reference that Next returned; assigning it would add a second one and
    // leak the region.
    all.emplace_back().Attach(r);
  }
  for (auto& r : all) r->Remove();
}

// Switching off removes the regions at once. Switching on only sets the flag, and the regions
// return with the next RefreshOutlining.
void BufferSource::OutliningOptionChanged() {
  outliningEnabled_ = LanguageOptions::Instance().outlining();
  if (!outliningEnabled_) RemoveOutlining();
}

void BufferSource::RefreshOutlining() {
  if (closed_ || !outlining_ || !buffer_ || !engine_) return;
  if (!LanguageOptions::Instance().outlining() || !outliningEnabled_) {
    RemoveOutlining();
    return;
  }
  kx::com::ComPtr<IVsHiddenTextSession> session;
  if (outlining_->GetHiddenTextSession(buffer_.Get(), session.Put()) != S_OK || !session) {
    session.Reset();
    if (FAILED(outlining_->CreateHiddenTextSession(0, buffer_.Get(), nullptr, session.Put())) || !session) return;
  }
  // What the engine reports now, by start line.
  std::vector<TextSpan> wanted;
  LONG lines = 0;
  buffer_->GetLineCount(&lines);
  for (LONG line = 0; line < lines; ++line) {
    TextSpan span{};
    if (engine_->GetOutlineRegion(line, &span) == S_OK) wanted.push_back(span);
  }
  std::vector<kx::com::ComPtr<IVsHiddenRegion>> existing;
  kx::com::ComPtr<IVsEnumHiddenRegions> regions;
  if (SUCCEEDED(session->EnumHiddenRegions(FHR_ALL_REGIONS, 0, nullptr, regions.Put())) && regions) {
    for (;;) {
      IVsHiddenRegion* r = nullptr;
      ULONG n = 0;
      if (regions->Next(1, &r, &n) != S_OK || n == 0) break;
      existing.emplace_back().Attach(r);
    }
  }
  // Marks wanted spans that already have a region. Each can be claimed once, so a second existing
  // region on the same start line finds no match and is removed.
  std::vector<bool> kept(wanted.size(), false);
  for (auto& region : existing) {
    TextSpan span{};
    // A region whose span cannot be read is left as it is, neither matched nor removed.
    if (FAILED(region->GetSpan(&span))) continue;
    std::size_t match = wanted.size();
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (!kept[i] && wanted[i].iStartLine == span.iStartLine) {
        match = i;
        break;
      }
    }
    if (match == wanted.size()) {
      region->Remove();
      continue;
    }
    kept[match] = true;
    const TextSpan& w = wanted[match];
    // The start lines are already equal, so only the other three values decide whether the span
    // must be updated.
    if (w.iStartIndex != span.iStartIndex || w.iEndLine != span.iEndLine || w.iEndIndex != span.iEndIndex)
      region->SetSpan(&w);
  }
  std::vector<NewHiddenRegion> added;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (kept[i]) continue;
    added.push_back({hrtCollapsible, 0, hrsExpanded, wanted[i], u"...", 0});
  }
  if (!added.empty()) session->AddHiddenRegions(0, static_cast<LONG>(added.size()), added.data(), nullptr);
}

// ---- task items ----

std::u16string BufferSource::FileName() const {
  kx::com::ComPtr<IPersistFileFormat> file;
  if (!buffer_ || FAILED(buffer_->QueryInterface(kx::com::IidOf<IPersistFileFormat>(), file.PutVoid())) || !file)
    return {};
  LPOLESTR name = nullptr;
  DWORD format = 0;
  // The name comes from the task allocator and belongs to this method, so it is copied and then
  // freed with CoTaskMemFree.
  if (FAILED(file->GetCurFile(&name, &format)) || !name) return {};
  std::u16string out(name);
  CoTaskMemFree(name);
  return out;
}

void BufferSource::RemoveTasks() {
  if (!tasks_) return;
  // Clearing alone changes only the provider's own list; the refresh below makes the task list
  // read it again.
  tasks_->Clear();
  if (taskCookie_ && site_) {
    kx::com::ComPtr<IVsTaskList> list;
    if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SVsTaskList, list.Put())) && list)
      list->RefreshTasks(taskCookie_);
  }
}

// Replaces the earlier tasks instead of adding to them, so an empty vector leaves the list empty.
// The task list is refreshed once, after the last item is in.
void BufferSource::SetTaskRecords(const std::vector<TaskRecord>& records) {
  if (closed_ || !tasks_ || !buffer_) return;
  tasks_->Clear();
  kx::com::ComPtr<IVsTextManager> manager;
  if (site_) kx::vsip::QueryService(site_.Get(), SID_SVsTextManager, manager.Put());
  const std::u16string file = FileName();
  for (TaskRecord r : records) {
    // Repairs a one-line span whose end lies before its start. An end of 0 becomes the line
    // length: start 4 on a line of 10 gives 4 to 10. If the start is past the text, as with 12 on
    // a line of 8, the span shrinks to the last character, 7 to 8.
    if (r.startLine == r.endLine && r.endColumn < r.startColumn) {
      LONG length = 0;
      buffer_->GetLengthOfLine(r.startLine, &length);
      if (r.endColumn == 0) r.endColumn = length;
      if (r.endColumn < r.startColumn) r.startColumn = std::max<LONG>(r.endColumn - 1, 0);
    }
    auto item = kx::com::Make<TaskItem>(r, file, buffer_.Get(), manager.Get());
    tasks_->Add(item.Get());
    item->Mark();
  }
  if (taskCookie_ && site_) {
    kx::com::ComPtr<IVsTaskList> list;
    if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SVsTaskList, list.Put())) && list)
      list->RefreshTasks(taskCookie_);
  }
}

HRESULT BufferSource::EnumTaskItems(IVsEnumTaskItems** ppenum) {
  if (!ppenum) return E_POINTER;
  *ppenum = nullptr;
  if (!tasks_) return E_UNEXPECTED;
  // The stored list is itself the enumerator, so it is rewound before the caller gets a counted
  // reference to it.
  tasks_->Reset();
  *ppenum = tasks_.Get();
  (*ppenum)->AddRef();
  return S_OK;
}

HRESULT BufferSource::ImageList(void** phImageList) {
  if (!phImageList) return E_POINTER;
  *phImageList = nullptr;
  return S_FALSE;
}

HRESULT BufferSource::SubcategoryList(ULONG cbstr, BSTR* rgbstr, ULONG* pcActual) {
  if (pcActual) *pcActual = 1;
  // A caller passing 0 wants only the count, which is already set, and may leave the array null.
  if (cbstr == 0) return S_OK;
  if (!rgbstr) return E_POINTER;
  rgbstr[0] = SysAllocString(u"Error");
  return S_OK;
}

void BufferSource::OnUserPreferencesChanged(const VIEWPREFERENCES*, const FRAMEPREFERENCES*,
                                            const LANGPREFERENCES* pLangPrefs, const FONTCOLORPREFERENCES*) {
  // Whichever language the record is for, as the editor has always done.
  if (!pLangPrefs || closed_ || !engine_) return;
  engine_->SetIndentSizes(static_cast<LONG>(pLangPrefs->uIndentSize), static_cast<LONG>(pLangPrefs->uTabSize));
}

HRESULT BufferSource::OnTaskListFinalRelease(IUnknown*) {
  // With the cookie cleared, later updates and StopMonitor leave the task list alone.
  taskCookie_ = 0;
  return S_OK;
}

}  // namespace kx::langsvc
