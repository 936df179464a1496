// Folding, indentation after Enter and brace highlights of known snippets.
#include <gtest/gtest.h>

#include <optional>

#include "tests/lsp/lsp_client.h"

namespace {

using kxtest::Json;
using kxtest::LspClient;

// Opens small Python texts in a language server and compares its folding ranges, its edits after
// Enter and its brace highlights with positions worked out by hand. Each test gets its own client;
// SetUp registers the style engine before the client initializes. OpenNew supplies a document and
// its address, and Result sends the request and unwraps the answer. Lines and characters count
// from zero and range ends are exclusive.
class LspEditing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kxtest::RegisterStyleEngine(), S_OK);
    lsp_.Initialize();
  }
  std::string OpenNew(const std::string& text) {
    // The counter gives each text a new address, doc1.py and then doc2.py, so that a case does not
    // meet the text of the one before.
    std::string uri = "file:///doc" + std::to_string(++count_) + ".py";
    lsp_.Open(uri, text);
    return uri;
  }
  Json Result(const std::string& method, Json params) {
    Json r = lsp_.Request(method, std::move(params));
    // Tells a missing result from a null one. Both return null below, but null is a valid answer
    // for highlights, so the check has to be made here.
    EXPECT_TRUE(r.contains("result")) << r;
    return r.value("result", Json());
  }
  LspClient lsp_;
  int count_ = 0;
};

TEST_F(LspEditing, FoldingRangesAreTheOutlineRegions) {
  std::string uri = OpenNew(
      "def f(x):\n"        // 0
      "    if x:\n"        // 1
      "        return 1\n"  // 2
      "    return 2\n"     // 3
      "\n"                 // 4
      "class C:\n"         // 5
      "    pass\n"         // 6
      "def g(): pass\n");  // 7
  Json folds = Result("textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}});
  std::vector<std::pair<int, int>> lines;
  for (const Json& f : folds) lines.emplace_back(f.at("startLine"), f.at("endLine"));
  EXPECT_EQ(lines, (std::vector<std::pair<int, int>>{{0, 3}, {1, 2}, {5, 6}}));
  // `def f(x):` is nine characters long, so folding starts right after the colon and leaves the
  // header visible.
  EXPECT_EQ(folds[0].at("startCharacter"), 9);
}

// An empty `indent` and nullopt differ: the first expects an edit that removes the whitespace, the
// second expects no edit at all.
struct IndentCase {
  const char* name;
  const char* text;  // the line break already typed
  int line, character;
  int tabSize;
  bool insertSpaces;
  std::optional<std::string> indent;  // the new line's whitespace; nullopt: no edit
};

TEST_F(LspEditing, NewLineGetsTheIndentTheEngineWants) {
  // Widths are columns, written with tabs where spaces are not wanted. In `  x = [` the new line
  // needs 2 + 4 = 6 columns, which at a tab size of 4 is one tab and two spaces. After `x =
  // foo(a,` it aligns with `a` in column 8.
  const IndentCase cases[] = {
      {"after a block opener", "def f(x):\n", 1, 0, 4, true, "    "},
      {"after return", "def f(x):\n    return x\n    ", 2, 4, 4, true, ""},
      {"tabs", "if a:\n    if b:\n", 2, 0, 4, false, "\t\t"},
      {"tabs and spaces", "if a:\n  x = [\n", 2, 0, 4, false, "\t  "},
      {"under an open bracket", "x = foo(a,\n", 1, 0, 4, true, "        "},
      // The view's rule: a blank line above gives its own width, none for an empty one.
      {"empty line above keeps its width", "def f():\n    x = 1\n\n", 3, 0, 4, true, std::nullopt},
      {"client's own indent is replaced", "def f():\n  ", 1, 2, 4, true, "    "},
      {"blank line with whitespace keeps it", "def f():\n    return 1\n    \n", 3, 0, 4, true, "    "},
      {"already right", "def f():\n    x = 1\n    ", 2, 4, 4, true, std::nullopt},
      {"plain statement", "x = 1\n", 1, 0, 4, true, std::nullopt},
      {"first line", "x", 0, 1, 4, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string uri = OpenNew(c.text);
    Json edits = Result("textDocument/onTypeFormatting",
                        {{"textDocument", {{"uri", uri}}},
                         {"position", {{"line", c.line}, {"character", c.character}}},
                         {"ch", "\n"},
                         {"options", {{"tabSize", c.tabSize}, {"insertSpaces", c.insertSpaces}}}});
    // Covers lines that already have the right indent: the server answers with an empty list, not
    // with an edit that changes nothing.
    if (!c.indent) {
      EXPECT_EQ(edits, Json::array());
      continue;
    }
    ASSERT_EQ(edits.size(), 1u) << edits;
    EXPECT_EQ(edits[0].at("newText"), *c.indent);
    EXPECT_EQ(edits[0].at("range").at("start"), Json({{"line", c.line}, {"character", 0}}));
    // The edit runs from the line's start to the caret, so it replaces whitespace and does not add
    // to it: two blanks typed by the client become four, not six.
    EXPECT_EQ(edits[0].at("range").at("end"), Json({{"line", c.line}, {"character", c.character}}));
  }
  // Other trigger characters are not ours.
  std::string uri = OpenNew("def f(x):\n");
  // The same text and position with a line break gave four blanks in the first case, so the empty
  // answer here comes from the character alone.
  EXPECT_EQ(Result("textDocument/onTypeFormatting",
                   {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 0}}},
                    {"ch", ":"}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}),
            Json::array());
}

using Span = std::array<int, 4>;  // start line, start character, end line, end character

std::vector<Span> Spans(const Json& highlights) {
  std::vector<Span> out;
  for (const Json& h : highlights) {
    const Json& r = h.at("range");
    out.push_back({r["start"]["line"], r["start"]["character"], r["end"]["line"], r["end"]["character"]});
  }
  // Sorted by start position, so the tests do not depend on whether the server names the brace at
  // the caret or its match first.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(LspEditing, HighlightsTheBraceAtTheCaretAndItsMatch) {
  std::string uri = OpenNew(
      "if (a[1]):\n"
      "    x = {'(': 2}  # (\n"
      "f(a,\n"
      "  b)\n");
  // The character after the caret comes before the one in front of it: at 0:9 the caret stands
  // between `)` and `:`, and the colon is matched with `if`. At 0:4 an `a` follows, so the bracket
  // in front counts.
  struct Case {
    int line, character;
    std::vector<Span> spans;  // empty: no highlight
  } cases[] = {
      {0, 3, {{0, 3, 0, 4}, {0, 8, 0, 9}}},  // before "("
      {0, 4, {{0, 3, 0, 4}, {0, 8, 0, 9}}},  // just after it
      {0, 6, {{0, 5, 0, 6}, {0, 7, 0, 8}}},  // after "["
      {0, 9, {{0, 0, 0, 2}, {0, 9, 0, 10}}},  // the block's colon and its keyword
      {1, 8, {{1, 8, 1, 9}, {1, 15, 1, 16}}},
      {1, 10, {}},  // "(" in a string
      {1, 20, {}},  // "(" in a comment
      {1, 2, {}},   // no brace near
      {3, 4, {{2, 1, 2, 2}, {3, 3, 3, 4}}},  // across lines, caret after ")" at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << ":" << c.character);
    Json h = Result("textDocument/documentHighlight",
                    {{"textDocument", {{"uri", uri}}}, {"position", {{"line", c.line}, {"character", c.character}}}});
    if (c.spans.empty()) {
      // Without a brace the result is null, where formatting answers with an empty list.
      EXPECT_TRUE(h.is_null()) << h;
    } else {
      EXPECT_EQ(Spans(h), c.spans);
    }
  }
}

}  // namespace
