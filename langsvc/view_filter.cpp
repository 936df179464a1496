/*
 * Sits in a text view's command chain and adds language-aware editing on top of the commands it
 * forwards to the next target. Enter, typed characters and arrow keys go down the chain first, and
 * the code then reacts to the resulting text and caret; backspace is tried here first and
 * forwarded only when the smart form doesn't apply. Decisions rest on the style engine's line
 * styles, indents and brace matches, while edits go through the view's buffer. Attach must succeed
 * before commands are handled, and Detach drops the view, engine and site that the rest relies on.
 * Opening an imported module takes two steps: the status query stores the module name and the
 * later command uses it.
 */
#include "langsvc/view_filter.h"

#include <algorithm>
#include <string_view>

#include "langsvc/guids.h"
#include "langsvc/module_search.h"
#include "platform/com/bstr.h"
#include "platform/vsip/open_document.h"
#include "platform/vsip/status_bar.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/codepage.h"

namespace kx::langsvc {
namespace {

constexpr BYTE kOperatorStyle = 10;
constexpr LONG kMaxIndent = 10000;
// The colon counts as a brace here, so Arrow and GoToBrace hand it to the engine for matching as
// well.
constexpr std::u16string_view kBraces = u"{[(}]):";
constexpr DWORD kHiddenOnContextMenu = 0x20;

bool IsBrace(char16_t c) { return kBraces.find(c) != std::u16string_view::npos; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

LONG Leading(std::u16string_view text) {
  LONG n = 0;
  while (n < static_cast<LONG>(text.size()) && IsBlank(text[n])) ++n;
  return n;
}

// Opens the undo context unless one is open already; Close ends only its own.
class UndoScope {
 public:
  // If the undo service is missing or refuses, opened_ stays false and the edits go ahead without
  // grouping. An already open context is left alone, so the edits join that outer step.
  UndoScope(IServiceProvider* site, const char16_t* name) {
    if (!site || FAILED(kx::vsip::QueryService(site, SID_SUndoContext, undo_.Put())) || !undo_) return;
    VARIANT_BOOL open = VARIANT_FALSE;
    if (SUCCEEDED(undo_->IsOpen(&open)) && !open && SUCCEEDED(undo_->Open(name, VARIANT_FALSE))) opened_ = true;
  }
  ~UndoScope() {
    if (opened_) undo_->Close();
  }
  UndoScope(const UndoScope&) = delete;
  UndoScope& operator=(const UndoScope&) = delete;

 private:
  kx::com::ComPtr<UndoContext> undo_;
  bool opened_ = false;
};

}  // namespace

// Builds whitespace that covers `width` columns, with tabs first if they are enabled. Width 10
// with tab size 4 gives two tabs and two spaces; without tabs it gives ten spaces. Negative widths
// become empty and large ones stop at kMaxIndent.
std::u16string IndentString(LONG width, const IndentPreferences& prefs) {
  width = std::clamp<LONG>(width, 0, kMaxIndent);
  std::u16string s;
  if (prefs.insertTabs && prefs.tabSize > 0) {
    s.assign(static_cast<std::size_t>(width / prefs.tabSize), u'\t');
    width %= prefs.tabSize;
  }
  s.append(static_cast<std::size_t>(width), u' ');
  return s;
}

ViewFilter::ViewFilter(IVsTextView* view, IStyleEngine* engine, IServiceProvider* site)
    : view_(view), engine_(engine), site_(site) {}

// next_ doubles as the attached flag: a second call returns at once, and QueryStatus and Exec fail
// with E_UNEXPECTED while it is null.
HRESULT ViewFilter::Attach() {
  if (!view_) return E_UNEXPECTED;
  if (next_) return S_OK;
  return view_->AddCommandFilter(this, next_.Put());
}

// The filter is removed while view_ is still held. A second call finds both pointers null and
// changes nothing.
void ViewFilter::Detach() {
  if (view_ && next_) view_->RemoveCommandFilter(this);
  next_.Reset();
  view_.Reset();
  engine_.Reset();
  site_.Reset();
}

HRESULT ViewFilter::Pass(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out) {
  if (!next_) return OLECMDERR_E_NOTSUPPORTED;
  // The local reference keeps the next target alive during the call, since the command may cause
  // Detach, which resets next_.
  kx::com::ComPtr<IOleCommandTarget> next(next_);
  return next->Exec(group, id, opt, in, out);
}

// Besides reading the settings, this passes the sizes to the engine, so callers that go on to ask
// for indents need to call it first. If the text manager can't be reached, the defaults of
// IndentPreferences apply.
IndentPreferences ViewFilter::Preferences() {
  IndentPreferences p;
  kx::com::ComPtr<IVsTextManager> manager;
  LANGPREFERENCES lang{};
  lang.guidLang = kLanguageGuid;
  if (site_ && SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SVsTextManager, manager.Put())) && manager &&
      SUCCEEDED(manager->GetUserPreferences(nullptr, nullptr, &lang, nullptr))) {
    // A tab size of 0 becomes 4, and both sizes are capped at 1000. An indent size of 0 is kept in
    // the result, where SmartBackspace refuses it, but the engine is given 4 instead.
    p.tabSize = lang.uTabSize > 0 ? static_cast<LONG>(std::min<UINT>(lang.uTabSize, 1000)) : 4;
    p.indentSize = static_cast<LONG>(std::min<UINT>(lang.uIndentSize, 1000));
    p.insertTabs = lang.fInsertTabs != 0;
    p.indentStyle = lang.IndentStyle;
    p.autoListParams = lang.fAutoListParams != 0;
  }
  if (engine_) engine_->SetIndentSizes(p.indentSize > 0 ? p.indentSize : 4, p.tabSize);
  return p;
}

// Copies one line into `text`; on failure it returns false and leaves `text` as it was.
bool ViewFilter::LineText(LONG line, std::u16string* text) {
  kx::com::ComPtr<IVsTextLines> buffer;
  if (!view_ || FAILED(view_->GetBuffer(buffer.Put())) || !buffer) return false;
  LONG length = 0;
  if (FAILED(buffer->GetLengthOfLine(line, &length))) return false;
  BSTR b = nullptr;
  if (FAILED(buffer->GetLineText(line, 0, line, length, &b))) return false;
  text->assign(kx::com::BstrView(b));
  SysFreeString(b);
  return true;
}

bool ViewFilter::Styles(LONG line, const BYTE** styles, LONG* count) {
  *styles = nullptr;
  *count = 0;
  // A null pointer is accepted only together with a count of 0, so callers may index the array as
  // long as they check against the count.
  return engine_ && SUCCEEDED(engine_->GetLineStyles(line, 0, styles, count)) && (*styles || *count == 0);
}

HRESULT ViewFilter::QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) {
  if (!next_) return E_UNEXPECTED;
  // Only queries for a single command are answered here; a batch goes to the next target whole.
  if (pguidCmdGroup && *pguidCmdGroup == CMDSETID_StandardCommandSet2K && cCmds == 1 && prgCmds) {
    OLECMD& cmd = prgCmds[0];
    switch (cmd.cmdID) {
      case ECMD_GOTOBRACE:
      case ECMD_GOTOBRACE_EXT:
      case ECMD_COMMENT_BLOCK:
        cmd.cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
        return S_OK;
      case ECMD_UNCOMMENT_BLOCK: {
        // Offered when a line of the selection starts with the marker.
        TextSpan span{};
        bool any = false;
        if (view_ && SUCCEEDED(view_->GetSelectionSpan(&span))) {
          for (LONG l = span.iStartLine; l <= span.iEndLine && !any; ++l) {
            std::u16string text;
            if (LineText(l, &text)) {
              LONG lead = Leading(text);
              any = lead < static_cast<LONG>(text.size()) && text[lead] == u'#';
            }
          }
        }
        cmd.cmdf = OLECMDF_SUPPORTED | (any ? OLECMDF_ENABLED : OLECMDF_INVISIBLE);
        return S_OK;
      }
      case ECMD_OPENFILE:
        QueryOpenFile(&cmd, pCmdText);
        return S_OK;
    }
  }
  kx::com::ComPtr<IOleCommandTarget> next(next_);
  return next->QueryStatus(pguidCmdGroup, cCmds, prgCmds, pCmdText);
}

HRESULT ViewFilter::Exec(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out) {
  if (!next_) return E_UNEXPECTED;
  // Commands from other groups, or with no group, are forwarded untouched.
  if (!group || *group != CMDSETID_StandardCommandSet2K) return Pass(group, id, opt, in, out);
  // The filter may be detached by a command it runs.
  kx::com::ComPtr<ViewFilter> self(this);
  switch (id) {
    case ECMD_RETURN: return Enter(group, id, opt, in, out);
    case ECMD_BACKSPACE: return Backspace(group, id, opt, in, out);
    case ECMD_TYPECHAR: return TypeChar(group, id, opt, in, out);
    case ECMD_LEFT:
    case ECMD_RIGHT: return Arrow(group, id, opt, in, out);
    case ECMD_GOTOBRACE: return GoToBrace(false);
    case ECMD_GOTOBRACE_EXT: return GoToBrace(true);
    case ECMD_COMMENT_BLOCK: return CommentLines(true);
    case ECMD_UNCOMMENT_BLOCK: return CommentLines(false);
    case ECMD_OPENFILE: {
      kx::com::ComPtr<IVsStatusbar> status;
      if (site_ && SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SVsStatusbar, status.Put())) && status)
        status->SetText(u"Exec ECMD_OPENFILE");
      // The name was stored by QueryOpenFile during a status query. While none has been stored,
      // the command goes down the chain.
      if (!moduleName_.empty()) return GoToModule(moduleName_);
      return Pass(group, id, opt, in, out);
    }
  }
  return Pass(group, id, opt, in, out);
}

// ---- Enter and smart backspace ----

HRESULT ViewFilter::Enter(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out) {
  // The line break and its indentation undo as one step.
  UndoScope undo(site_.Get(), u"Kestrix");
  // The line break has to be in the buffer before the indent is worked out, because IndentNewLine
  // compares the new line with the one above it.
  HRESULT hr = Pass(group, id, opt, in, out);
  LONG line = 0, column = 0;
  // A caret beyond column 0 means the new line already got an indent further down the chain, and
  // it is then left alone.
  if (SUCCEEDED(hr) && view_ && SUCCEEDED(view_->GetCaretPos(&line, &column)) && column == 0) {
    IndentPreferences prefs = Preferences();
    if (prefs.indentStyle == vsIndentStyleSmart) IndentNewLine(line, prefs);
  }
  return hr;
}

void ViewFilter::IndentNewLine(LONG line, const IndentPreferences& prefs) {
  if (line < 1 || !engine_) return;
  kx::com::ComPtr<IVsTextLines> buffer;
  if (FAILED(view_->GetBuffer(buffer.Put())) || !buffer) return;
  // Width counts columns and leading counts characters: one tab at tab size 4 has width 4 but
  // leading 1. Widths are used to compare indents, leading to choose the characters to replace.
  LONG width = 0, leading = 0;
  if (FAILED(engine_->GetLineIndent(line, &width, &leading)) || width < 0 || leading < 0) return;
  LONG wanted = 0;
  if (FAILED(engine_->GetNextLineIndent(line - 1, prefs.indentSize, &wanted)) || wanted < 0) return;
  wanted = std::min(wanted, kMaxIndent);
  LONG aboveLength = 0, aboveWidth = 0, aboveLeading = 0;
  if (FAILED(buffer->GetLengthOfLine(line - 1, &aboveLength)) ||
      FAILED(engine_->GetLineIndent(line - 1, &aboveWidth, &aboveLeading)))
    return;
  std::u16string indent;
  LONG replaced = 0;
  // Equal values mean the line above holds nothing but blanks, or is empty. Its own width is then
  // used in place of the engine's suggestion.
  if (aboveLength == aboveLeading) {
    // After a blank line the new line keeps that line's width.
    indent = IndentString(aboveWidth, prefs);
  } else if (wanted != width) {
    indent = IndentString(wanted, prefs);
    // All existing blanks are replaced, not just topped up. With 4 spaces present and 8 columns
    // wanted, characters 0 to 4 give way to a fresh 8-column indent, so old tabs and spaces don't
    // mix with new ones.
    replaced = leading;
  } else {
    return;
  }
  if (SUCCEEDED(buffer->ReplaceLines(line, 0, line, replaced, indent.data(), static_cast<LONG>(indent.size()),
                                     nullptr)))
    view_->SetCaretPos(line, static_cast<LONG>(indent.size()));
}

HRESULT ViewFilter::Backspace(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out) {
  TextSpan span{};
  // Only an exact S_OK sends the key on as a selection delete. CommentLines and QueryStatus accept
  // any success code from the same call.
  if (!view_ || view_->GetSelectionSpan(&span) == S_OK) return Pass(group, id, opt, in, out);
  IndentPreferences prefs = Preferences();
  if (prefs.indentStyle != vsIndentStyleSmart) return Pass(group, id, opt, in, out);
  LONG line = 0, column = 0;
  // Whenever the smart form refuses or its edit fails, the key is forwarded, so it still does its
  // ordinary work.
  if (FAILED(view_->GetCaretPos(&line, &column)) || !SmartBackspace(line, column, prefs))
    return Pass(group, id, opt, in, out);
  return S_OK;
}

// Removes one whole indent step when the caret is at the end of a line of blanks only. With indent
// size 4, a width of 8 shrinks to 4 and a width of 4 to nothing, while a width of 6 returns false
// and leaves the key to the next target.
bool ViewFilter::SmartBackspace(LONG line, LONG column, const IndentPreferences& prefs) {
  std::u16string text;
  if (!engine_ || !LineText(line, &text)) return false;
  // The two comparisons with the text size together demand that the caret is exactly at the end of
  // the line.
  if (column <= 0 || column < static_cast<LONG>(text.size()) || prefs.indentSize <= 0 ||
      column > static_cast<LONG>(text.size()) || !IsBlank(text[column - 1]))
    return false;
  LONG width = 0, leading = 0;
  // Leading blanks must reach the caret, which at the end of the line means that the line has no
  // other text.
  if (FAILED(engine_->GetLineIndent(line, &width, &leading)) || leading < column) return false;
  if (width % prefs.indentSize != 0 || width < prefs.indentSize) return false;
  kx::com::ComPtr<IVsTextLines> buffer;
  if (FAILED(view_->GetBuffer(buffer.Put())) || !buffer) return false;
  std::u16string indent = IndentString(width - prefs.indentSize, prefs);
  if (FAILED(buffer->ReplaceLines(line, 0, line, leading, indent.data(), static_cast<LONG>(indent.size()), nullptr)))
    return false;
  view_->SetCaretPos(line, static_cast<LONG>(indent.size()));
  return true;
}

// ---- braces ----

void ViewFilter::HighlightAt(LONG line, LONG column) {
  TextSpan spans[2]{};
  // If the engine finds no pair, the view isn't called and nothing is highlighted.
  if (engine_ && SUCCEEDED(engine_->GetBraceSpans(line, column, spans))) view_->HighlightMatchingBrace(0, 2, spans);
}

HRESULT ViewFilter::TypeChar(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out) {
  // After forwarding, the typed character is in the buffer just left of the caret, which is why
  // the checks below use `column - 1`.
  HRESULT hr = Pass(group, id, opt, in, out);
  if (FAILED(hr) || !in || in->vt != VT_UI2 || !view_) return hr;
  const char16_t c = static_cast<char16_t>(in->uiVal);
  bool brace = std::u16string_view(u"[]{})").find(c) != std::u16string_view::npos;
  // An opening parenthesis is highlighted only when automatic parameter lists are off.
  if (c == u'(') brace = !Preferences().autoListParams;
  LONG line = 0, column = 0;
  if (!brace || FAILED(view_->GetCaretPos(&line, &column)) || column < 1) return hr;
  const BYTE* styles = nullptr;
  LONG count = 0;
  // The operator style separates real braces from the same characters inside strings and comments.
  if (Styles(line, &styles, &count) && column - 1 < count && styles[column - 1] == kOperatorStyle)
    HighlightAt(line, column - 1);
  return hr;
}

HRESULT ViewFilter::Arrow(const GUID* group, DWORD id, DWORD opt, VARIANT* in, VARIANT* out) {
  HRESULT hr = Pass(group, id, opt, in, out);
  LONG line = 0, column = 0;
  if (FAILED(hr) || !view_ || FAILED(view_->GetCaretPos(&line, &column))) return hr;
  // The caret's line after the move: the arrow may have crossed a line end.
  std::u16string text;
  const BYTE* styles = nullptr;
  LONG count = 0;
  if (!LineText(line, &text) || !Styles(line, &styles, &count)) return hr;
  // Picks the character the caret has just crossed. With the caret now at 5, a left move crossed
  // column 5 and a right move crossed column 4.
  const LONG at = id == ECMD_LEFT ? column : column - 1;
  if (at < 0 || at >= count || at >= static_cast<LONG>(text.size()) || !IsBrace(text[at]) ||
      styles[at] != kOperatorStyle)
    return hr;
  if (text[at] == u':') {
    // A colon is highlighted only if the rest of the line has styles 0 and 1 alone, so the colon
    // in "if x: y" is left out because `y` has another style.
    for (LONG i = at + 1; i < count; ++i)
      if (styles[i] != 0 && styles[i] != 1) return hr;
  }
  HighlightAt(line, at);
  return hr;
}

HRESULT ViewFilter::GoToBrace(bool extend) {
  LONG line = 0, column = 0;
  std::u16string text;
  if (!view_ || FAILED(view_->GetCaretPos(&line, &column)) || !LineText(line, &text)) return S_OK;
  const LONG length = static_cast<LONG>(text.size());
  // `start` is the near end of a possible selection. Without a brace it is the column before the
  // caret, which is -1 at the start of a line until the clamp below.
  LONG brace = -1, start = column - 1;
  // The character at the caret wins over the one before it, so between ")" and "(" the opening one
  // is used.
  if (column < length && IsBrace(text[column]))
    brace = column;
  else if (column > 0 && column <= length && IsBrace(text[column - 1]))
    brace = column - 1;
  if (brace >= 0) {
    const BYTE* styles = nullptr;
    LONG count = 0;
    if (!Styles(line, &styles, &count) || brace >= count) return S_OK;
    start = brace;
    // A brace character without operator style is no real brace. The engine is then asked with -1,
    // the same as when no brace is near the caret, though `start` stays on the character.
    if (styles[brace] != kOperatorStyle) brace = -1;
  }
  LONG matchLine = 0, matchColumn = 0;
  if (!engine_ || FAILED(engine_->FindMatchingBrace(line, brace, &matchLine, &matchColumn))) return S_OK;
  if (!extend) return view_->SetCaretPos(matchLine, matchColumn);
  start = std::max<LONG>(start, 0);
  bool startFirst = line < matchLine || (line == matchLine && start <= matchColumn);
  return startFirst ? view_->SetSelection(line, start, matchLine, matchColumn)
                    : view_->SetSelection(matchLine, matchColumn, line, start);
}

// ---- comment and uncomment ----

HRESULT ViewFilter::CommentLines(bool comment) {
  TextSpan span{};
  kx::com::ComPtr<IVsTextLines> buffer;
  if (!view_ || FAILED(view_->GetSelectionSpan(&span)) || FAILED(view_->GetBuffer(buffer.Put())) || !buffer)
    return S_OK;
  LONG first = span.iStartLine, last = span.iEndLine;
  if (last > first && span.iEndIndex == 0) --last;
  UndoScope undo(site_.Get(), u"Reformat");
  std::vector<std::u16string> lines;
  // Every line is read before the first edit, so a failed read returns with the buffer unchanged.
  // The edits below stay within single lines, so the line numbers remain valid throughout.
  for (LONG l = first; l <= last; ++l) {
    std::u16string text;
    if (!LineText(l, &text)) return S_OK;
    lines.push_back(std::move(text));
  }
  if (comment) {
    LONG column = 0;
    if (lines.size() == 1) {
      column = Leading(lines[0]);
    } else {
      LONG spaces = 0, tabs = 0;
      bool firstLine = true;
      for (const auto& text : lines) {
        LONG lead = Leading(text);
        LONG s = static_cast<LONG>(std::count(text.begin(), text.begin() + lead, u' '));
        spaces = firstLine ? s : std::min(spaces, s);
        tabs = firstLine ? lead - s : std::min(tabs, lead - s);
        firstLine = false;
      }
      // All markers go in one column. Lines indented by 4 and 8 spaces give spaces 4 and tabs 0,
      // hence column 4. Each minimum is at most the line's own count of leading blanks, so the
      // marker never lands inside a line's text.
      column = std::max(spaces, tabs);
    }
    for (LONG l = first; l <= last; ++l) {
      const auto& text = lines[l - first];
      // Lines that are empty or all blanks get no marker.
      if (Leading(text) == static_cast<LONG>(text.size())) continue;
      // Start and end are the same column, so this inserts without replacing anything.
      buffer->ReplaceLines(l, column, l, column, u"#", 1, nullptr);
    }
  } else {
    for (LONG l = first; l <= last; ++l) {
      const auto& text = lines[l - first];
      LONG lead = Leading(text);
      // Only the first marker after the indent is removed, so "##x" becomes "#x", and lines that
      // don't start with a marker are left as they are.
      if (lead < static_cast<LONG>(text.size()) && text[lead] == u'#')
        buffer->ReplaceLines(l, lead, l, lead + 1, u"", 0, nullptr);
    }
  }
  return S_OK;
}

// ---- go to imported module ----

void ViewFilter::QueryOpenFile(OLECMD* cmd, OLECMDTEXT* text) {
  // The command starts out hidden, and each early return below leaves it that way; it is enabled
  // only once the caret's line yields a module name.
  cmd->cmdf = OLECMDF_SUPPORTED | OLECMDF_INVISIBLE | kHiddenOnContextMenu;
  LONG line = 0, column = 0;
  std::u16string lineText;
  const BYTE* styles = nullptr;
  LONG count = 0;
  if (!view_ || FAILED(view_->GetCaretPos(&line, &column)) || !LineText(line, &lineText) ||
      !Styles(line, &styles, &count))
    return;
  std::optional<std::u16string> module = ImportedModule(lineText, styles, count);
  if (!module) return;
  moduleName_ = *module;
  cmd->cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
  if (text && text->cwBuf > 0) {
    std::u16string shown = u"Open Document \"" + moduleName_ + u"\"";
    // One place in the buffer is kept for the terminator. For module "os" the text has 18
    // characters: a buffer of 10 receives 9 and the terminator, while cwActual still reports 18.
    std::size_t n = std::min<std::size_t>(shown.size(), text->cwBuf - 1);
    std::copy_n(shown.begin(), n, text->rgwz);
    text->rgwz[n] = 0;
    text->cwActual = static_cast<ULONG>(shown.size());
  }
}

HRESULT ViewFilter::GoToModule(const std::u16string& module) {
  const std::u16string relative = ModuleRelativePath(module);
  std::u16string searchPath;
  // Without a search path the command ends quietly with S_OK; a module that isn't found on the
  // path is reported to the user.
  if (FAILED(BuildModuleSearchPath(&searchPath))) return S_OK;
  std::error_code ec;
  // With no stored folder the process's current directory is used. The error_code form returns an
  // empty path on failure and doesn't throw.
  std::filesystem::path current = current_.empty() ? std::filesystem::current_path(ec) : current_;
  ModuleSearch search = FindModuleFile(relative, searchPath, current);
  if (!search.found) return Report(ModuleNotFoundMessage(relative, searchPath));
  return OpenFile(win::Utf8ToUtf16(search.found->string()));
}

HRESULT ViewFilter::OpenFile(const std::u16string& path) {
  kx::com::ComPtr<IVsUIShellOpenDocument> open;
  if (!site_ || FAILED(kx::vsip::QueryService(site_.Get(), SID_SVsUIShellOpenDocument, open.Put())) || !open)
    return Report(u"Couldn't open file \"" + path + u"\" (Visual Studio can't open any more documents).");
  // Anything containing "://" is treated as a web address and goes to the browser, before any
  // document lookup.
  if (path.find(u"://") != std::u16string::npos)
    return open->OpenStandardPreviewer(OSP_LaunchSingleBrowser, path.c_str(), 0, 0);
  BOOL isOpen = FALSE;
  // The hierarchy's contract belongs to the project system; only its
  // reference is handled here (IUnknown is its first base).
  IVsUIHierarchy* hier = nullptr;
  // Setting the pointer to null after the release lets both calls below share the variable without
  // releasing the same reference twice.
  auto releaseHier = [&] {
    if (hier) reinterpret_cast<IUnknown*>(hier)->Release();
    hier = nullptr;
  };
  VSITEMID item = 0;
  kx::com::ComPtr<IVsWindowFrame> frame;
  // The flag makes this call also activate a document that is already open, so nothing is left to
  // do when isOpen comes back true.
  HRESULT hr = open->IsDocumentOpen(nullptr, 0, path.c_str(), LOGVIEWID_Primary, IDO_ActivateIfOpen, &hier, &item,
                                    frame.Put(), &isOpen);
  // Released before the result is checked, so the early returns that follow don't leak the
  // hierarchy.
  releaseHier();
  if (FAILED(hr)) return Report(u"Couldn't find file \"" + path + u"\" in current projects.");
  if (isOpen) return S_OK;
  kx::com::ComPtr<IServiceProvider> sp;
  frame.Reset();
  hr = open->OpenDocumentViaProject(path.c_str(), LOGVIEWID_Primary, sp.Put(), &hier, &item, frame.Put());
  releaseHier();
  // Success without a frame is treated as a failure too, because Show needs one.
  if (FAILED(hr) || !frame) return Report(u"Couldn't open file \"" + path + u"\" (probably doesn't exist)");
  return frame->Show();
}

// Returns E_FAIL whether or not the shell could show the message, so callers can return its result
// directly as their own failure. The error text has to be set before ReportErrorInfo displays it.
HRESULT ViewFilter::Report(const std::u16string& message) {
  kx::com::ComPtr<IVsUIShell> shell;
  if (site_ && SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SVsUIShell, shell.Put())) && shell) {
    shell->SetErrorInfo(E_FAIL, message.c_str(), 0, nullptr, nullptr);
    shell->ReportErrorInfo(E_FAIL);
  }
  return E_FAIL;
}

}  // namespace kx::langsvc
