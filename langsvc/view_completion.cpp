// The ViewFilter's statement completion and background check: when to ask the
// completion worker, which answer it waits for, showing the answer, and the
// language commands the view's threads post back.
#include <regex>

#include "langsvc/background_check.h"
#include "langsvc/buffer_source.h"
#include "langsvc/completion_list.h"
#include "langsvc/completion_worker.h"
#include "langsvc/guids.h"
#include "langsvc/language_options.h"
#include "langsvc/module_search.h"
#include "langsvc/pattern.h"
#include "langsvc/view_filter.h"
#include "platform/com/bstr.h"
#include "platform/vsip/document_project.h"
#include "platform/vsip/file_dirty_monitor.h"
#include "platform/vsip/ui_shell.h"

namespace kx::langsvc {
namespace {

// These values are compared with the per-character styles that Styles() returns. kOperator has a
// twin, kOperatorStyle in view_filter.cpp, and both must stay 10.
constexpr BYTE kDefaultStyle = 0;
constexpr BYTE kKeywordStyle = 5;
constexpr BYTE kFunctionStyle = 9;
constexpr BYTE kOperator = 10;
constexpr BYTE kIdentifierStyle = 11;

// Here `i` is the column of the word's last character, so "import" ending at column 5 gives start
// 0. The style just before the word must differ too, or a longer keyword that merely ends in these
// letters would match.
bool KeywordEndsAt(const std::u16string& text, const BYTE* styles, LONG i, std::u16string_view word) {
  const LONG n = static_cast<LONG>(word.size());
  const LONG start = i - n + 1;
  if (start < 0 || i >= static_cast<LONG>(text.size())) return false;
  if (std::u16string_view(text).substr(static_cast<std::size_t>(start), word.size()) != word) return false;
  for (LONG k = start; k <= i; ++k)
    if (styles[k] != kKeywordStyle) return false;
  return start == 0 || styles[start - 1] != kKeywordStyle;
}

// Only style-0 spaces before column `end`.
bool OnlySpacesBefore(const std::u16string& text, const BYTE* styles, LONG end) {
  for (LONG k = 0; k < end; ++k)
    if (text[k] != u' ' || styles[k] != kDefaultStyle) return false;
  return true;
}

std::u16string Slashes(std::u16string s) {
  std::replace(s.begin(), s.end(), u'\\', u'/');
  return s;
}

}  // namespace

void ViewFilter::set_source(BufferSource* source) { source_ = source; }

// The worker and refresh thread must exist before OnSetFocus runs, because it hands both to the
// source when it registers this view. Without a site the shell pointer stays null and both are
// built with null.
void ViewFilter::StartCompletion() {
  if (!view_) return;
  list_ = kx::com::Make<CompletionList>(view_.Get());
  kx::com::ComPtr<IVsUIShell> shell;
  if (site_) kx::vsip::QueryService(site_.Get(), SID_SVsUIShell, shell.Put());
  worker_ = std::make_shared<CompletionWorker>(shell.Get());
  worker_->Start();
  refresh_ = std::make_unique<RefreshThread>(shell.Get());
  refresh_->Start();
  OnSetFocus();
  // The object learns of lines as they change; the text the buffer was
  // opened with is a change it would otherwise never hear of.
  if (source_ && source_->registeredView() == this) source_->QueueAllLines();
}

void ViewFilter::OnSetFocus() {
  if (source_ && !source_->closed()) source_->RegisterView(this, refresh_.get(), worker_);
}

// The view is unregistered first, while source_ is still held. Clearing source_ then turns later
// OnSetFocus calls into no-ops. The worker is closed explicitly because it is shared with the
// source through RegisterView, so dropping this reference need not end it.
void ViewFilter::StopCompletion() {
  if (source_) source_->UnregisterView(this);
  source_.Reset();
  if (worker_) worker_->Close();
  worker_.reset();
  if (refresh_) refresh_->Close();
  refresh_.reset();
  if (list_) list_->Detach();
  list_.Reset();
}

// After this no answer is awaited, so ReceiveAnswer drops whatever still arrives for an earlier
// request.
void ViewFilter::ClearRequests() {
  pending_.fill(false);
  completeWord_.fill(false);
}

void ViewFilter::MarkFileDirty() {
  if (list_ && list_->filled() && list_->GetCount() > 0) return;
  if (!source_ || !site_) return;
  const std::u16string path = source_->FileName();
  if (path.empty()) return;
  // The monitor belongs to the project package, which may not be there.
  kx::com::ComPtr<IFileIsDirtyMonitor> monitor;
  if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SFileIsDirtyMonitor, monitor.Put())) && monitor)
    monitor->MarkDirty(path.c_str());
}

std::u16string ViewFilter::ProjectPath() {
  // Without a project the completion object searches the module path alone.
  if (!source_ || !site_) return {};
  const std::u16string file = source_->FileName();
  kx::com::ComPtr<IKxDocumentProject> projects;
  if (file.empty() || FAILED(kx::vsip::QueryService(site_.Get(), SID_SKxDocumentProject, projects.Put())) || !projects)
    return {};
  // Only an exact S_OK with a non-null string counts as a path; other success codes give an empty
  // result. The text is copied out before the string is freed, and SysFreeString accepts null.
  BSTR path = nullptr;
  std::u16string out;
  if (projects->GetProjectPath(file.c_str(), &path) == S_OK && path) out.assign(kx::com::BstrView(path));
  SysFreeString(path);
  return out;
}

// At most one answer is awaited at a time: each request cancels the earlier waits, then marks its
// own slot. Slot 0 of completeWord_ doubles as the input, set by the caller beforehand, so it has
// to be read before ClearRequests wipes it and is then stored under the slot of the expected
// answer.
void ViewFilter::MakeRequest(int event, DWORD answer, std::u16string chain, std::u16string second) {
  if (!worker_) return;
  const bool completeWord = completeWord_[0];
  worker_->Request(event, std::move(chain), std::move(second));
  ClearRequests();
  const int slot = PendingSlotOf(answer);
  if (slot < 0) return;
  pending_[static_cast<std::size_t>(slot)] = true;
  completeWord_[static_cast<std::size_t>(slot)] = completeWord;
}

// The project folder is appended only when the search path doesn't already contain it. Both are
// converted to forward slashes first, so that a difference in separators can't hide a match. If
// the search path can't be built, the project folder alone is sent.
void ViewFilter::RequestTopLevelModules() {
  std::u16string path;
  if (FAILED(BuildModuleSearchPath(&path))) path.clear();
  path = Slashes(path);
  const std::u16string project = Slashes(ProjectPath());
  if (!project.empty() && path.find(project) == std::u16string::npos)
    path = path.empty() ? project : path + u";" + project;
  MakeRequest(kEvGetTopLevelDirs, kCmdTopLevelDirsAnswer, path);
}

void ViewFilter::RequestTopLevelNames() { MakeRequest(kEvGetTopLevelNames, kCmdTopLevelNamesAnswer, u""); }

// Asks about the chain that ends at column `dot`. The dot must have operator style and follow an
// identifier or keyword character, which rules out dots in numbers, strings and comments.
void ViewFilter::RequestMembers(const std::u16string& text, LONG dot, const BYTE* styles, LONG count) {
  if (dot < 2 || dot >= count || dot >= static_cast<LONG>(text.size()) || text[dot] != u'.' ||
      styles[dot] != kOperator || (styles[dot - 1] != kIdentifierStyle && styles[dot - 1] != kKeywordStyle))
    return;
  static const Pattern importChain("^[ \t]*((import)|(from))[ \t]*{[-a-zA-Z0-9_.]+\\.}$");
  static const Pattern dottedChain("{([a-zA-Z0-9_]+\\.)+}$");
  // The text is cut just after the dot, so the `$` in both patterns anchors there and whatever
  // follows on the line is ignored.
  const std::u16string upTo = text.substr(0, static_cast<std::size_t>(dot) + 1);
  // The import form is tried first because the second pattern would also match it. "from pkg.sub."
  // asks for a file list, with the project path as second argument, while "x = os.path." falls
  // through to the sub-path request.
  if (auto m = importChain.Search(upTo)) {
    const auto& c = (*m)[0];
    MakeRequest(kEvGetFileList, kCmdFileListAnswer, upTo.substr(c.start, c.length), ProjectPath());
    return;
  }
  if (auto m = dottedChain.Search(upTo)) {
    const auto& c = (*m)[0];
    MakeRequest(kEvGetSubPaths, kCmdSubPathsAnswer, upTo.substr(c.start, c.length));
  }
}

// Expects the character to be in the buffer already, with the caret just after it; if the
// character before the caret isn't `c`, nothing is requested.
void ViewFilter::CompleteOnTypedChar(char16_t c) {
  LONG line = 0, column = 0;
  std::u16string text;
  const BYTE* styles = nullptr;
  LONG count = 0;
  if (!view_ || FAILED(view_->GetCaretPos(&line, &column)) || !LineText(line, &text) ||
      !Styles(line, &styles, &count) || count < column || column < 1)
    return;
  const LONG at = column - 1;
  if (at >= static_cast<LONG>(text.size()) || text[at] != c) return;
  if (!(styles[at] == kOperator || (c == u' ' && styles[at] == kDefaultStyle))) return;
  if (!Preferences().autoListMembers) return;
  // MakeRequest carries this flag over to the answer, so a list opened by typing is shown without
  // the complete-word flag.
  completeWord_[0] = false;
  if (c == u'.') {
    // Text after the caret means the dot is not the end of a chain being typed.
    if (column < static_cast<LONG>(text.size())) return;
    RequestMembers(text, at, styles, count);
    return;
  }
  // The nearest keyword before the space, over blanks and operators only.
  LONG i = at - 1;
  while (i >= 0 && (styles[i] == kDefaultStyle || styles[i] == kOperator)) --i;
  if (i < 0 || styles[i] != kKeywordStyle) return;
  LONG start = i;
  while (start > 0 && styles[start - 1] == kKeywordStyle) --start;
  const std::u16string_view word = std::u16string_view(text).substr(static_cast<std::size_t>(start), i - start + 1);
  // The keyword must touch the typed space and be first on the line. For "import " the space is at
  // 6 and the keyword ends at 5, so modules are requested; a second space, or the "import" in
  // "from x import ", requests nothing.
  if (word.starts_with(u"import")) {
    if (i == at - 1 && OnlySpacesBefore(text, styles, start)) RequestTopLevelModules();
  } else if (word.starts_with(u"from")) {
    RequestTopLevelModules();
  }
}

// Works backwards from the character left of the caret to decide what to ask for: nothing inside
// comments and strings, modules after "import" or "from", members after a dot, and top-level names
// otherwise.
HRESULT ViewFilter::CompleteWord(bool completeWord) {
  LONG line = 0, column = 0;
  std::u16string text;
  const BYTE* styles = nullptr;
  LONG count = 0;
  if (!view_ || FAILED(view_->GetCaretPos(&line, &column)) || !LineText(line, &text) ||
      !Styles(line, &styles, &count))
    return S_OK;
  // Earlier waits end even if this call requests nothing, so an old answer can't open a list at
  // the new caret position.
  ClearRequests();
  completeWord_[0] = completeWord;
  // At column 0 there is no character to the left whose style could be read, so the state of the
  // line above decides instead.
  if (column == 0) {
    LONG state = 0;
    if (line > 0 && engine_ && SUCCEEDED(engine_->GetLineState(line - 1, &state)) && (state == 6 || state == 7))
      return S_OK;
    RequestTopLevelNames();
    return S_OK;
  }
  LONG i = std::min<LONG>(column, count) - 1;
  if (i < 0 || i >= static_cast<LONG>(text.size())) return S_OK;
  const BYTE s = styles[i];
  switch (s) {
    case 1: case 3: case 4: case 6: case 7: case 12: case 13:
      return S_OK;  // comments and strings
    case kKeywordStyle:
    case kFunctionStyle:
    case kIdentifierStyle:
    case kDefaultStyle: {
      // Skips the partly typed word. In "os.pa" with the caret at the end, `i` goes from 4 to 2,
      // the dot, and the operator case below requests the members of "os.".
      if (s != kDefaultStyle) {
        while (i >= 0 && styles[i] == s) --i;
        if (i < 0) {
          RequestTopLevelNames();
          return S_OK;
        }
      }
      while (i >= 1 && styles[i] == kDefaultStyle) --i;
      // "import" has six letters, so when it ends at `i` it starts at `i - 5`, and only spaces may
      // stand before that column.
      if (KeywordEndsAt(text, styles, i, u"import") && OnlySpacesBefore(text, styles, i - 5)) {
        RequestTopLevelModules();
        return S_OK;
      }
      if (KeywordEndsAt(text, styles, i, u"from")) {
        RequestTopLevelModules();
        return S_OK;
      }
      // The operator case also serves a word whose preceding character turned out to be a dot, so
      // the two cases must stay adjacent.
      [[fallthrough]];
    }
    case kOperator:
      if (text[i] == u'.') {
        RequestMembers(text, i, styles, count);
        return S_OK;
      }
      RequestTopLevelNames();
      return S_OK;
    default:
      RequestTopLevelNames();
      return S_OK;
  }
}

// Accepts an answer only if its slot is still pending, and clears the slot before looking at the
// data, so a repeated answer or one to a cancelled request is ignored.
void ViewFilter::ReceiveAnswer(DWORD command, VARIANT* in) {
  const int slot = PendingSlotOf(command);
  if (slot < 0 || !pending_[static_cast<std::size_t>(slot)]) return;
  pending_[static_cast<std::size_t>(slot)] = false;
  const bool completeWord = completeWord_[static_cast<std::size_t>(slot)];
  if (!in || in->vt != VT_BSTR || !list_ || !view_) return;
  if (list_->Fill(kx::com::BstrView(in->bstrVal), SeparatorOf(command), command))
    view_->UpdateCompletionStatus(list_.Get(), completeWord ? UCS_COMPLETEWORD : 0);
}

// With the option off, existing tasks are removed and nothing is started. Otherwise results are
// applied only when TakeResults delivers some, so the current tasks stay until then.
void ViewFilter::ApplyCheckResults(bool startCheck) {
  if (!source_) return;
  if (!LanguageOptions::Instance().backgroundCheck()) {
    source_->RemoveTasks();
    return;
  }
  if (!refresh_) return;
  if (startCheck) refresh_->Kick();
  std::vector<TaskRecord> records;
  if (refresh_->TakeResults(&records)) source_->SetTaskRecords(records);
}

HRESULT ViewFilter::LanguageCommand(DWORD id, VARIANT* in) {
  switch (id) {
    case kCmdApplyCheckResults:
      ApplyCheckResults(false);
      return S_OK;
    case kCmdRefreshOutlining:
      if (source_) source_->OutliningOptionChanged();
      return S_OK;
    case kCmdRefreshTasks:
      ApplyCheckResults(true);
      return S_OK;
    case kCmdReleaseRefresh:
      if (refresh_) {
        kx::com::ComPtr<IVsTextLines> buffer;
        std::u16string text;
        LONG lines = 0, last = 0;
        if (view_ && SUCCEEDED(view_->GetBuffer(buffer.Put())) && buffer && SUCCEEDED(buffer->GetLineCount(&lines)) &&
            lines > 0 && SUCCEEDED(buffer->GetLengthOfLine(lines - 1, &last))) {
          BSTR b = nullptr;
          if (SUCCEEDED(buffer->GetLineText(0, 0, lines - 1, last, &b))) text.assign(kx::com::BstrView(b));
          SysFreeString(b);
        }
        // Reply is called even when the buffer couldn't be read, in which case it gets empty text.
        refresh_->Reply(std::move(text));
      }
      return S_OK;
    case kCmdOutlineNow:
      if (source_) source_->RefreshOutlining();
      return S_OK;
    case kCmdCompletionMessage:
      if (refresh_) refresh_->Release();
      return S_OK;
  }
  if (PendingSlotOf(id) >= 0) {
    // The refresh thread is released whether or not the answer is still wanted; ReceiveAnswer
    // decides that afterwards.
    if (refresh_) refresh_->Release();
    ReceiveAnswer(id, in);
    return S_OK;
  }
  return OLECMDERR_E_NOTSUPPORTED;
}

}  // namespace kx::langsvc
