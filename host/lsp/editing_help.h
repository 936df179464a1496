#pragma once
// Editing help, each answered the way the editor gets it: folding from the
// engine's outline regions, and everything else from commands run through
// the document's view, where the language's filter handles them.
#include <optional>
#include <string>
#include <vector>

#include "host/lsp/document.h"
#include "host/lsp/editor_host.h"
#include "host/lsp/jsonrpc.h"

namespace kx::lsp {

// FoldingRange[] from the engine's outline regions.
Json FoldingRanges(const Document& doc);

struct IndentOptions {
  LONG tabSize = 4;
  bool insertSpaces = true;
};

// TextEdit[] for a line break the client has just typed before `caret`: the
// Enter command run on the text as it was before the break, as the difference
// between the new line the view made and the client's one.
Json IndentAfterNewline(Document& doc, Position caret);

// DocumentHighlight[] for the brace after the caret, else the one before it,
// as the view highlights it when the caret arrives there; null when none.
Json BraceHighlights(Document& doc, Position caret);

// The file the import line at the caret names, found by the view's
// open-document command; with `messages` the command's error messages.
std::optional<std::u16string> ImportedFile(Document& doc, EditorHost& host, LONG line,
                                           std::vector<std::string>* messages);
// The module name the open-document command offers on the line, and where it is.
std::optional<std::pair<std::u16string, LONG>> ImportedModuleName(Document& doc, LONG line);

// The help keywords for the caret and the words among them.
std::vector<std::u16string> HelpKeywords(Document& doc, EditorHost& host, Position caret);

// TextEdit[] that comment (or uncomment) the range's lines, as the view's
// command does; the document's text is left as the client has it.
Json CommentEdits(Document& doc, Range range, bool comment);
// Whether uncommenting is offered for the range.
bool UncommentOffered(Document& doc, Range range);

// TextEdit[] of the Backspace key at the caret, as the view runs it (a whole
// indentation level in a blank line when indentation is smart).
Json BackspaceEdits(Document& doc, Position caret);

// The position of the brace matching the one at the caret; with `extend`, the
// selection made from the caret to it (anchor first). Nothing when none.
std::optional<Range> MatchingBrace(Document& doc, Position caret, bool extend);

}  // namespace kx::lsp
