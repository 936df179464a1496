#pragma once
// ViewFilter: the language's command filter in front of a view's own command
// handling: smart indent on Enter, smart backspace, brace highlighting, go to
// (and extend to) the matching brace, comment and uncomment selection, and go
// to the imported module.
#include <filesystem>
#include <string>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/command_target.h"
#include "platform/vsip/service_provider.h"
#include "platform/vsip/text_manager.h"
#include "platform/vsip/text_view.h"
#include "styleengine/istyleengine.h"

namespace kx::langsvc {

// The preferences the filter works with, with the values used when the
// editor cannot give them.
struct IndentPreferences {
  LONG tabSize = 4;
  LONG indentSize = 4;
  bool insertTabs = false;
  int indentStyle = vsIndentStyleNone;
  bool autoListParams = false;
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

  kx::com::ComPtr<IVsTextView> view_;
  kx::com::ComPtr<IStyleEngine> engine_;
  kx::com::ComPtr<IServiceProvider> site_;
  kx::com::ComPtr<IOleCommandTarget> next_;
  std::u16string moduleName_;
  std::filesystem::path current_;
};

}  // namespace kx::langsvc
