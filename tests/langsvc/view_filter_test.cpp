// The language's view filter, driven through the view's commands as keys and
// menus drive it: smart indent, smart backspace, braces, comments.
#include <gtest/gtest.h>

#include "tests/langsvc/editor_fixture.h"

namespace {

using kxtest::EditorFixture;

// Opens a short text with the caret in place, sends the view one command, and compares the buffer,
// caret, highlights or undo list afterwards. Commands pass through the language's filter, which
// handles some and leaves the rest to the editor; cases marked default show the editor's own
// result. Preferences are set before the view is opened. Edits made by the filter are also checked
// to form a single undo step.
class ViewFilterTest : public EditorFixture {};

TEST_F(ViewFilterTest, EnterIndentsTheNewLineTheWayTheEngineWants) {
  // Columns count characters, not screen width. In the tab case the bracket stands in column 11
  // and its contents start in column 12; with tabs of 8 that is one tab and four spaces. Default
  // style instead repeats the four spaces of the line above and ignores the open bracket.
  struct Case {
    const char* name;
    std::u16string text;
    LONG line, column;
    int style;
    UINT tabSize;
    bool tabs;
    std::u16string after;
  } cases[] = {
      {"block opener", u"def f(x):", 0, 9, vsIndentStyleSmart, 4, false, u"def f(x):\n    "},
      {"after return the block ends", u"def f(x):\n    return x", 1, 12, vsIndentStyleSmart, 4, false,
       u"def f(x):\n    return x\n"},
      {"text after the caret moves down, its indent fixed", u"if a:  x = 1", 0, 7, vsIndentStyleSmart, 4, false,
       u"if a:  \n    x = 1"},
      {"a blank line above keeps its width", u"if a:\n        ", 1, 8, vsIndentStyleSmart, 4, false,
       u"if a:\n        \n        "},
      {"tabs of size 8: 12 columns are a tab and four spaces", u"abcdefghijk(a,", 0, 14, vsIndentStyleSmart, 8, true,
       u"abcdefghijk(a,\n\t    "},
      {"block indentation is the editor's own", u"    x = foo(a,", 0, 14, vsIndentStyleDefault, 4, false,
       u"    x = foo(a,\n    "},
      {"no indentation", u"def f(x):", 0, 9, vsIndentStyleNone, 4, false, u"def f(x):\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetPrefs(c.style, c.tabSize, c.tabs);
    auto* view = Open(c.text, c.line, c.column);
    // Read after the text is loaded, so the difference counts the command's own undo step alone.
    const int undoBefore = editor_->undo()->closedCount();
    ASSERT_EQ(view->Command(ECMD_RETURN), S_OK);
    EXPECT_EQ(Text(), c.after);
    // The break and its indentation undo as one step.
    EXPECT_EQ(editor_->undo()->closedCount(), undoBefore + 1);
    EXPECT_EQ(editor_->undo()->name(), u"Kestrix");
  }
}

TEST_F(ViewFilterTest, EnterLeavesAnOpenUndoContextOpen) {
  SetPrefs(vsIndentStyleSmart);
  auto* view = Open(u"def f():", 0, 8);
  // Enter normally makes a step of its own. Inside an open context it must join that one: closing
  // it here would split the caller's step, and the name has to stay "Outer".
  editor_->undo()->Open(u"Outer", VARIANT_FALSE);
  view->Command(ECMD_RETURN);
  VARIANT_BOOL open = VARIANT_FALSE;
  editor_->undo()->IsOpen(&open);
  EXPECT_TRUE(open);
  EXPECT_EQ(editor_->undo()->name(), u"Outer");
  EXPECT_EQ(Text(), u"def f():\n    ");
}

TEST_F(ViewFilterTest, BackspaceRemovesAWholeIndentLevelOnlyInABlankLine) {
  // A level is four columns although tabs are eight wide. Eight spaces drop to four, while six are
  // no multiple of four and lose a single space. A tab and four spaces make twelve columns; eight
  // remain, written as spaces because tabs are off.
  struct Case {
    const char* name;
    std::u16string line;
    LONG column;
    std::u16string after;
  } cases[] = {
      {"eight spaces leave four", u"        ", 8, u"    "},
      {"six spaces lose one (default)", u"      ", 6, u"     "},
      {"a line with text: default", u"    x", 5, u"    "},
      {"caret inside the whitespace: default", u"        ", 4, u"       "},
      {"a tab and four spaces are twelve columns, less four", u"\t    ", 5, u"        "},
  };
  SetPrefs(vsIndentStyleSmart, 8, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* view = Open(u"if a:\n" + c.line, 1, c.column);
    ASSERT_EQ(view->Command(ECMD_BACKSPACE), S_OK);
    EXPECT_EQ(Text(), u"if a:\n" + c.after);
  }
  // A selection is deleted as the editor deletes it; so is everything when indentation is not smart.
  auto* view = Open(u"if a:\n        ", 1, 8);
  // Columns 2 to 8 are selected, so two spaces remain. Removing an indent level would have left
  // four.
  view->SetSelection(1, 2, 1, 8);
  view->Command(ECMD_BACKSPACE);
  EXPECT_EQ(Text(), u"if a:\n  ");
  SetPrefs(vsIndentStyleDefault);
  view = Open(u"if a:\n        ", 1, 8);
  view->Command(ECMD_BACKSPACE);
  EXPECT_EQ(Text(), u"if a:\n       ");
}

TEST_F(ViewFilterTest, ArrowsAndTypedBracesHighlightTheMatchingBrace) {
  using Spans = std::vector<std::array<LONG, 4>>;
  // Each span becomes start line, start column, end line, end column. Sorting makes the comparison
  // independent of the order in which the view lists the two braces.
  auto spans = [](kx::host::TextView* v) {
    Spans out;
    for (const TextSpan& s : v->highlighted()) out.push_back({s.iStartLine, s.iStartIndex, s.iEndLine, s.iEndIndex});
    std::sort(out.begin(), out.end());
    return out;
  };
  // A block's colon pairs with its keyword: in "if a:  # c" the spans are "if" at 0 to 2 and the
  // colon at 4 to 5. Code after the colon, or a brace inside a string, gives no highlight.
  struct Case {
    const char* name;
    std::u16string text;
    LONG column;  // the caret before the arrow
    DWORD arrow;
    Spans want;
  } cases[] = {
      {"right past (", u"f(a)", 1, ECMD_RIGHT, {{0, 1, 0, 2}, {0, 3, 0, 4}}},
      {"right past )", u"f(a)", 3, ECMD_RIGHT, {{0, 1, 0, 2}, {0, 3, 0, 4}}},
      {"left onto (", u"f(a)", 2, ECMD_LEFT, {{0, 1, 0, 2}, {0, 3, 0, 4}}},
      {"a colon followed by a comment", u"if a:  # c", 4, ECMD_RIGHT, {{0, 0, 0, 2}, {0, 4, 0, 5}}},
      {"a colon with code after it", u"if a: b", 4, ECMD_RIGHT, {}},
      {"a brace in a string", u"x = '('", 5, ECMD_RIGHT, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* view = Open(c.text, 0, c.column);
    view->Command(c.arrow);
    EXPECT_EQ(spans(view), c.want);
  }
  // Typing a closing bracket highlights its partner.
  auto* view = Open(u"x = [1, 2", 0, 9);
  view->TypeChar(u']');
  EXPECT_EQ(Text(), u"x = [1, 2]");
  EXPECT_EQ(spans(view), (Spans{{0, 4, 0, 5}, {0, 9, 0, 10}}));
}

TEST_F(ViewFilterTest, GoToAndExtendToTheMatchingBrace) {
  // The caret after a closing bracket at the end of a line finds its opener.
  auto* view = Open(u"f(a,\n  b)", 1, 4);
  ASSERT_EQ(view->Command(ECMD_GOTOBRACE), S_OK);
  LONG line = -1, column = -1;
  view->GetCaretPos(&line, &column);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(column, 1);
  // Extending selects from the brace to its match, the earlier position anchoring.
  view->SetCaretPos(1, 4);
  view->Command(ECMD_GOTOBRACE_EXT);
  LONG al, ac, el, ec;
  view->GetSelection(&al, &ac, &el, &ec);
  // The selection ends at column 3, in front of the closing bracket, so that bracket is not part
  // of it.
  EXPECT_EQ((std::array<LONG, 4>{al, ac, el, ec}), (std::array<LONG, 4>{0, 1, 1, 3}));
  // No brace near the caret, no match: nothing moves.
  view = Open(u"x = 1", 0, 2);
  view->Command(ECMD_GOTOBRACE);
  view->GetCaretPos(&line, &column);
  EXPECT_EQ(column, 2);
}

TEST_F(ViewFilterTest, CommentAndUncommentTheSelectedLines) {
  // The marker goes in at the least indentation of the selected lines. With indents of 4 and 6
  // that is column 4 on both. A blank line counts as indentation 0, which moves the markers to
  // column 0, but gets none itself. Uncommenting "##a" leaves "#a", and a line without a marker is
  // unchanged.
  struct Case {
    const char* name;
    std::u16string text;
    LONG l0, c0, l1, c1;
    DWORD command;
    std::u16string after;
  } cases[] = {
      {"one line at its indentation", u"    x = 1", 0, 2, 0, 2, ECMD_COMMENT_BLOCK, u"    #x = 1"},
      {"several lines at the least indentation; blank lines stay", u"if a:\n    b\n\n    c", 1, 0, 3, 1,
       ECMD_COMMENT_BLOCK, u"if a:\n#    b\n\n#    c"},
      {"common indentation", u"    b\n      c", 0, 0, 1, 3, ECMD_COMMENT_BLOCK, u"    #b\n    #  c"},
      {"a selection ending in column 0 leaves that line out", u"a\nb\nc", 0, 0, 2, 0, ECMD_COMMENT_BLOCK,
       u"#a\n#b\nc"},
      {"uncomment removes one marker after the indentation", u"  ##a\n#b\nc", 0, 0, 2, 1, ECMD_UNCOMMENT_BLOCK,
       u"  #a\nb\nc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* view = Open(c.text);
    // Equal start and end positions make an empty selection, and the command then works on the
    // caret's line.
    view->SetSelection(c.l0, c.c0, c.l1, c.c1);
    const int undoBefore = editor_->undo()->closedCount();
    ASSERT_EQ(view->Command(c.command), S_OK);
    EXPECT_EQ(Text(), c.after);
    EXPECT_EQ(editor_->undo()->closedCount(), undoBefore + 1);
    EXPECT_EQ(editor_->undo()->name(), u"Reformat");
  }
  // Uncomment is offered only where there is a marker to remove.
  auto* view = Open(u"a\n# b");
  OLECMD cmd{ECMD_UNCOMMENT_BLOCK, 0};
  view->SetSelection(0, 0, 0, 1);
  view->QueryStatus(&CMDSETID_StandardCommandSet2K, 1, &cmd, nullptr);
  EXPECT_EQ(cmd.cmdf, OLECMDF_SUPPORTED | OLECMDF_INVISIBLE);
  // The first line still has no marker; one marked line in the selection is enough to offer the
  // command.
  view->SetSelection(0, 0, 1, 1);
  view->QueryStatus(&CMDSETID_StandardCommandSet2K, 1, &cmd, nullptr);
  EXPECT_EQ(cmd.cmdf, OLECMDF_SUPPORTED | OLECMDF_ENABLED);
}

TEST_F(ViewFilterTest, TheFilterLeavesTheChainWithTheWindow) {
  auto* view = Open(u"def f():", 0, 8);
  // This reference keeps the view alive after its window is gone. Without it the last call could
  // reach a destroyed object instead of a closed one.
  kx::com::ComPtr<kx::host::TextView> kept(view);
  window_->Close();
  window_.Reset();
  // The view is closed with its window; nothing of the language answers any more.
  EXPECT_EQ(kept->Command(ECMD_RETURN), E_UNEXPECTED);
}

}  // namespace
