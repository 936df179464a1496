// Editing help through the document's view: each request becomes the
// commands the editor would run, and the view's answer is read back.
#include <algorithm>

#include "host/lsp/editing_help.h"
#include "host/lsp/protocol.h"
#include "platform/com/bstr.h"
#include "platform/vsip/user_context.h"

namespace kx::lsp {
namespace {

// Counts spaces and tabs only, in UTF-16 units, so the result serves directly as a column. A line
// of nothing but blanks gives its whole length.
LONG Leading(std::u16string_view text) {
  LONG n = 0;
  while (n < static_cast<LONG>(text.size()) && (text[n] == u' ' || text[n] == u'\t')) ++n;
  return n;
}

// The text of lines first..last, line ends between them included.
std::u16string LinesText(Document& doc, LONG first, LONG last) {
  // A failed read gives empty text, which callers cannot tell from an empty line.
  BSTR b = nullptr;
  // The end column is the length of the last line, so the line break after that line is left out.
  const LONG end = static_cast<LONG>(doc.LineText(last).size());
  if (FAILED(doc.buffer()->GetLineText(first, 0, last, end, &b))) return {};
  std::u16string text(kx::com::BstrView(b));
  SysFreeString(b);
  return text;
}

// Puts lines first..last back to what the client has.
void Restore(Document& doc, LONG first, LONG last, const std::u16string& text) {
  // The end is measured on the buffer as it is now, not on the saved text. The two may differ in
  // line count: one joined line can be replaced by the two lines it was made from.
  const LONG end = static_cast<LONG>(doc.LineText(last).size());
  doc.buffer()->ReplaceLines(first, 0, last, end, text.data(), static_cast<LONG>(text.size()), nullptr);
}

Json Edit(LONG l0, LONG c0, LONG l1, LONG c1, std::u16string_view text) {
  return {{"range", ToJson(Range{{l0, c0}, {l1, c1}})}, {"newText", ToUtf8(text)}};
}

// Kind 1 is the protocol's plain text highlight, neither a read nor a write.
Json Spans(const std::vector<TextSpan>& spans) {
  Json out = Json::array();
  for (const TextSpan& s : spans) out.push_back({{"range", ToJson(s)}, {"kind", 1}});
  return out;
}

}  // namespace

// The client has already put the line break in, so the two lines are joined again, Enter is run on
// the joined line, and the line it makes is compared with what the client has. The buffer gets the
// client's text back before returning, because the client applies the edits itself and reports
// them as a change.
Json IndentAfterNewline(Document& doc, Position caret) {
  kx::host::TextView* view = doc.view();
  caret = Resolve(doc.buffer(), caret);
  const LONG line = caret.line;
  if (!view || line < 1) return Json::array();
  // Copied, because the buffer is changed below and the comparison needs the client's line.
  const std::u16string typed = doc.LineText(line);
  // Only a line break (and the client's own indentation) is before the caret.
  if (Leading(typed) < caret.character) return Json::array();
  const LONG aboveLength = static_cast<LONG>(doc.LineText(line - 1).size());
  const std::u16string saved = LinesText(doc, line - 1, line);

  // The text before the break, with the caret where Enter was pressed.
  if (FAILED(doc.buffer()->ReplaceLines(line - 1, aboveLength, line, caret.character, u"", 0, nullptr)))
    return Json::array();
  view->SetCaretPos(line - 1, aboveLength);
  HRESULT hr = view->Command(ECMD_RETURN);
  LONG now = 0;
  doc.buffer()->GetLineCount(&now);
  // The line made by Enter is read by its index, so the line count has to be greater than that
  // index.
  const bool broke = SUCCEEDED(hr) && now > line;
  const std::u16string made = broke ? doc.LineText(line) : std::u16string();
  // Back to the client's text, whatever the command did.
  Restore(doc, line - 1, broke ? line : line - 1, saved);
  if (!broke) return Json::array();

  // Indentation and the rest are compared apart, so that a change of indentation alone leaves the
  // code after it out of the edit. For "x = 1" against "    x = 1" the rests are equal, and
  // columns 0 to 0 are replaced by four blanks.
  const LONG typedLead = Leading(typed), madeLead = Leading(made);
  Json edits = Json::array();
  if (std::u16string_view(made).substr(madeLead) == std::u16string_view(typed).substr(typedLead)) {
    if (std::u16string_view(made).substr(0, madeLead) != std::u16string_view(typed).substr(0, typedLead))
      edits.push_back(Edit(line, 0, line, typedLead, std::u16string_view(made).substr(0, madeLead)));
  } else {
    // The command changed more than the indentation, so the whole line is replaced. The range is
    // measured on the typed line, which is what the client still holds.
    edits.push_back(Edit(line, 0, line, static_cast<LONG>(typed.size()), made));
  }
  return edits;
}

// The view highlights braces in answer to caret movement, so placing the caret is not enough: it
// is put one column away and moved onto the wanted position by a command. For column 3 it starts
// at 4 and goes left, then, if nothing lit up, starts at 2 and goes right. Null means no highlight
// from either side.
Json BraceHighlights(Document& doc, Position caret) {
  kx::host::TextView* view = doc.view();
  if (!view) return nullptr;
  caret = Resolve(doc.buffer(), caret);
  const LONG length = static_cast<LONG>(doc.LineText(caret.line).size());
  // The caret arriving from the right looks at the character after it...
  if (caret.character < length && SUCCEEDED(view->SetCaretPos(caret.line, caret.character + 1)) &&
      SUCCEEDED(view->Command(ECMD_LEFT)) && !view->highlighted().empty())
    return Spans(view->highlighted());
  // ...and from the left at the one before it.
  if (caret.character > 0 && SUCCEEDED(view->SetCaretPos(caret.line, caret.character - 1)) &&
      SUCCEEDED(view->Command(ECMD_RIGHT)) && !view->highlighted().empty())
    return Spans(view->highlighted());
  return nullptr;
}

// The module name is taken from the status text of the open file command, so the language decides
// what counts as an import. The result pairs the name with its column, and the view's caret is
// left at the start of the line.
std::optional<std::pair<std::u16string, LONG>> ImportedModuleName(Document& doc, LONG line) {
  kx::host::TextView* view = doc.view();
  if (!view || FAILED(view->SetCaretPos(line, 0))) return std::nullopt;
  struct {
    OLECMDTEXT head;
    OLECHAR rest[512];
  } text{};
  // The text array in the head has a single element and runs on into the 512 that follow it, so
  // this size stays inside the struct.
  text.head.cwBuf = 512;
  OLECMD cmd{ECMD_OPENFILE, 0};
  if (FAILED(view->QueryStatus(&CMDSETID_StandardCommandSet2K, 1, &cmd, &text.head)) || !(cmd.cmdf & OLECMDF_ENABLED))
    return std::nullopt;
  // "Open Document "name""
  std::u16string shown(text.head.rgwz);
  // The closing quote is taken to be the last character. In a text of 18 characters with the first
  // quote at 14, the name starts at 15 and has 18 - 14 - 2 = 2 characters.
  const std::size_t open = shown.find(u'"');
  // A quote that ends the text has no name after it, and the subtraction below would wrap around.
  if (open == std::u16string::npos || shown.size() < open + 2) return std::nullopt;
  std::u16string name = shown.substr(open + 1, shown.size() - open - 2);
  const std::u16string& lineText = doc.LineText(line);
  // The search starts after the indentation. A name the line does not hold in this spelling gets
  // column 0.
  std::size_t at = lineText.find(name, static_cast<std::size_t>(Leading(lineText)));
  return std::make_pair(name, at == std::u16string::npos ? 0 : static_cast<LONG>(at));
}

std::optional<std::u16string> ImportedFile(Document& doc, EditorHost& host, LONG line,
                                           std::vector<std::string>* messages) {
  kx::host::TextView* view = doc.view();
  // This check also puts the caret on the line, which the command below depends on.
  if (!view || !ImportedModuleName(doc, line)) return std::nullopt;
  // The last shown document and the waiting messages are cleared first, so that what is read after
  // the command comes from this command and not an earlier one.
  host.documents()->ClearLastShown();
  host.TakeMessages();
  view->Exec(&CMDSETID_StandardCommandSet2K, ECMD_OPENFILE, 0, nullptr, nullptr);
  std::vector<std::string> shown = host.TakeMessages();
  // Handed over even when no file was opened, so the caller can show why.
  if (messages) *messages = std::move(shown);
  if (host.documents()->lastShown().empty()) return std::nullopt;
  return host.documents()->lastShown();
}

std::vector<std::u16string> HelpKeywords(Document& doc, EditorHost& host, Position caret) {
  std::vector<std::u16string> out;
  kx::com::ComPtr<IVsLanguageInfo> language;
  if (FAILED(host.Language(language.Put()))) return out;
  auto provider = language.As<IVsLanguageContextProvider>();
  auto users = language.As<IVsProvideUserContext>();
  kx::com::ComPtr<IVsUserContext> context;
  if (!provider || !users || FAILED(users->GetUserContext(context.Put())) || !context) return out;
  caret = Resolve(doc.buffer(), caret);
  // An empty span at the caret: the language is asked about a position, not a selection.
  TextSpan span{caret.line, caret.character, caret.line, caret.character};
  if (FAILED(provider->UpdateLanguageContext(0, doc.buffer(), &span, context.Get()))) return out;
  int count = 0;
  context->CountAttributes(nullptr, FALSE, &count);
  for (int i = 0; i < count; ++i) {
    VSUSERCONTEXTATTRIBUTEUSAGE usage{};
    BSTR name = nullptr, value = nullptr;
    // Only attributes meant for F1 lookup and named "keyword" count; others in the context are
    // passed over.
    if (SUCCEEDED(context->GetAttributeUsage(i, &usage)) &&
        SUCCEEDED(context->GetAttribute(i, nullptr, FALSE, &name, &value)) && usage == VSUC_Usage_LookupF1 &&
        kx::com::BstrView(name) == u"keyword")
      out.emplace_back(kx::com::BstrView(value));
    // Freed in every round, also when a call failed or was not made: both start as null, which
    // SysFreeString accepts. The value has been copied by then.
    SysFreeString(name);
    SysFreeString(value);
  }
  return out;
}

namespace {

void Select(kx::host::TextView* view, Document& doc, Range range) {
  range.start = Resolve(doc.buffer(), range.start);
  range.end = Resolve(doc.buffer(), range.end);
  view->SetSelection(range.start.line, range.start.character, range.end.line, range.end.character);
}

}  // namespace

// Runs the command on the view, takes the changed lines as one edit and puts the buffer back. The
// same line numbers are read before and after, so this relies on the command keeping the number of
// lines.
Json CommentEdits(Document& doc, Range range, bool comment) {
  kx::host::TextView* view = doc.view();
  if (!view) return Json::array();
  Select(view, doc, range);
  TextSpan span{};
  view->GetSelectionSpan(&span);
  const LONG first = span.iStartLine, last = span.iEndLine;
  const std::u16string before = LinesText(doc, first, last);
  view->Command(comment ? ECMD_COMMENT_BLOCK : ECMD_UNCOMMENT_BLOCK);
  const std::u16string after = LinesText(doc, first, last);
  // This has to come before the edit is built, whose end column must be the client's. If "x = 1"
  // became "#x = 1", the edit ends at column 5, not 6.
  Restore(doc, first, last, before);
  Json edits = Json::array();
  if (after != before)
    edits.push_back(Edit(first, 0, last, static_cast<LONG>(doc.LineText(last).size()), after));
  return edits;
}

// Asks for the command's status without running it, so the text stays as it is, but the view's
// selection is changed.
bool UncommentOffered(Document& doc, Range range) {
  kx::host::TextView* view = doc.view();
  if (!view) return false;
  Select(view, doc, range);
  OLECMD cmd{ECMD_UNCOMMENT_BLOCK, 0};
  return SUCCEEDED(view->QueryStatus(&CMDSETID_StandardCommandSet2K, 1, &cmd, nullptr)) &&
         (cmd.cmdf & OLECMDF_ENABLED);
}

std::optional<Range> MatchingBrace(Document& doc, Position caret, bool extend) {
  kx::host::TextView* view = doc.view();
  if (!view) return std::nullopt;
  caret = Resolve(doc.buffer(), caret);
  view->SetCaretPos(caret.line, caret.character);
  view->Command(extend ? ECMD_GOTOBRACE_EXT : ECMD_GOTOBRACE);
  LONG al = 0, ac = 0, el = 0, ec = 0;
  if (FAILED(view->GetSelection(&al, &ac, &el, &ec))) return std::nullopt;
  // Both ends still at the caret mean that the command found no brace to go to.
  if (al == caret.line && ac == caret.character && el == caret.line && ec == caret.character) return std::nullopt;
  // The two ends are passed on in the order the view gives them, without sorting.
  return Range{{al, ac}, {el, ec}};
}

Json BackspaceEdits(Document& doc, Position caret) {
  kx::host::TextView* view = doc.view();
  if (!view) return Json::array();
  caret = Resolve(doc.buffer(), caret);
  const LONG first = std::max<LONG>(caret.line - 1, 0), last = caret.line;
  const std::u16string before = LinesText(doc, first, last);
  LONG countBefore = 0, countAfter = 0;
  doc.buffer()->GetLineCount(&countBefore);
  view->SetCaretPos(caret.line, caret.character);
  view->Command(ECMD_BACKSPACE);
  doc.buffer()->GetLineCount(&countAfter);
  // Backspace at a line start joins it to the line above: one line fewer.
  const LONG lastAfter = last - (countBefore - countAfter);
  const std::u16string after = LinesText(doc, first, lastAfter);
  Restore(doc, first, lastAfter, before);
  Json edits = Json::array();
  if (after != before)
    edits.push_back(Edit(first, 0, last, static_cast<LONG>(doc.LineText(last).size()), after));
  return edits;
}

}  // namespace kx::lsp
