#pragma once
// ViewFilter: the language's command filter in front of a view's own command
// handling: smart indent on Enter, smart backspace, brace highlighting, go to
// (and extend to) the matching brace, comment and uncomment selection, and go
// to the imported module.
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "langsvc/background_check.h"
#include "langsvc/buffer_source.h"
#include "langsvc/completion_list.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/command_target.h"
#include "platform/vsip/service_provider.h"
#include "platform/vsip/text_manager.h"
#include "platform/vsip/text_view.h"
#include "styleengine/istyleengine.h"

namespace kx::langsvc {

class CompletionWorker;

// The preferences the filter works with, with the values used when the
// editor cannot give them.
struct IndentPreferences {
  LONG tabSize = 4;
  LONG indentSize = 4;
  bool insertTabs = false;
  int indentStyle = vsIndentStyleNone;
  bool autoListParams = false;
  bool autoListMembers = false;
};

// The indent string of a width (capped at 10000 columns).
std::u16string IndentString(LONG width, const IndentPreferences& prefs);

class ViewFilter final : public kx::com::Object<IOleCommandTarget> {
 public:
  ViewFilter(IVsTextView* view, IStyleEngine* engine, IServiceProvider* site);

  // Puts the filter in front of the view's chain; Detach takes it out.
  HRESULT Attach();
  void Detach();

  // The module name the last status query found on an import line.
  const std::u16string& moduleName() const { return moduleName_; }
  // The directory searched before the search path (the process's current one
  // when empty).
  void set_current_directory(std::filesystem::path dir) { current_ = std::move(dir); }
  // The buffer's monitor, which the view registers with when it starts.
  void set_source(BufferSource* source);
  CompletionWorker* worker() const { return worker_.get(); }
  CompletionList* completionList() const { return list_.Get(); }
  RefreshThread* refresh() const { return refresh_.get(); }
  // The view got the focus: it registers with its buffer's monitor again.
  void OnSetFocus();

  HRESULT QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) override;
  HRESULT Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
               VARIANT* pvaOut) override;

 private:
  HRESULT Pass(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out);
  IndentPreferences Preferences();
  bool LineText(LONG line, std::u16string* text);
  bool Styles(LONG line, const BYTE** styles, LONG* count);

  HRESULT Enter(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out);
  void IndentNewLine(LONG line, const IndentPreferences& prefs);
  HRESULT Backspace(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out);
  bool SmartBackspace(LONG line, LONG column, const IndentPreferences& prefs);
  HRESULT TypeChar(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out);
  HRESULT Arrow(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out);
  void HighlightAt(LONG line, LONG column);
  HRESULT GoToBrace(bool extend);
  HRESULT CommentLines(bool comment);
  void QueryOpenFile(OLECMD* cmd, OLECMDTEXT* text);
  HRESULT GoToModule(const std::u16string& module);
  HRESULT OpenFile(const std::u16string& path);
  HRESULT Report(const std::u16string& message);

  // Statement completion and the background check (view_completion.cpp).
  void StartCompletion();
  void StopCompletion();
  void ClearRequests();
  void MarkFileDirty();
  HRESULT LanguageCommand(DWORD id, VARIANT* in);
  void CompleteOnTypedChar(char16_t c);
  HRESULT CompleteWord(bool completeWord);
  void RequestMembers(const std::u16string& text, LONG dot, const BYTE* styles, LONG count);
  void RequestTopLevelModules();
  void RequestTopLevelNames();
  void MakeRequest(int event, DWORD answer, std::u16string chain, std::u16string second = {});
  void ReceiveAnswer(DWORD command, VARIANT* in);
  std::u16string ProjectPath();
  void ApplyCheckResults(bool startCheck);

  kx::com::ComPtr<IVsTextView> view_;
  kx::com::ComPtr<IStyleEngine> engine_;
  kx::com::ComPtr<IServiceProvider> site_;
  kx::com::ComPtr<IOleCommandTarget> next_;
  std::u16string moduleName_;
  std::filesystem::path current_;
  kx::com::ComPtr<BufferSource> source_;
  std::shared_ptr<CompletionWorker> worker_;
  kx::com::ComPtr<CompletionList> list_;
  std::unique_ptr<RefreshThread> refresh_;
  std::array<bool, 11> pending_{};
  std::array<bool, 11> completeWord_{};
};

}  // namespace kx::langsvc
