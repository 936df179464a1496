// Semantic tokens of known snippets, and incremental sync: a document edited
// change by change is styled as the same text opened afresh.
#include <gtest/gtest.h>

#include <random>

#include "tests/lsp/token_text.h"

namespace {

using kxtest::Json;
using kxtest::LspClient;

// Returns the flat number array of the reply, five numbers per token. Both at() calls throw when
// the server answers with an error instead of a result, so a refused request ends the test here.
Json Tokens(LspClient& lsp, const std::string& uri) {
  return lsp.Request("textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri}}}}).at("result").at("data");
}

// GoogleTest builds a new fixture for each test, so documents opened in one test are unknown to
// the next. The style engine has to be registered before the server is initialized. The legend is
// kept because token data names types and modifiers only by their index in it.
class LspStyling : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kxtest::RegisterStyleEngine(), S_OK);
    legend_ = lsp_.Initialize().at("capabilities").at("semanticTokensProvider").at("legend");
  }
  // The text is not fetched from the server: the caller passes what the document should now hold,
  // and the token positions are cut out of that. A server that lost track of an edit therefore
  // shows up as wrong pieces of text.
  std::vector<std::string> Readable(const std::string& uri, const std::string& text) {
    return kxtest::TokenTexts(text, Tokens(lsp_, uri), legend_);
  }
  LspClient lsp_;
  Json legend_;
};

// Neighbouring operators come as one token, such as "):", while a string over two lines comes as
// one token per line, the second with its leading spaces. The first of these is 9 units long:
// three quotes, "doc " and two for the emoji. The last line checks that an unclosed quote is still
// a string up to the line end.
TEST_F(LspStyling, TokensFollowTheColorClasses) {
  const std::string text =
      "class A(B):\n"
      "    def f(self, x=0x1F):\n"
      "        '''doc \xF0\x9F\x98\x80\n"
      "        more'''\n"
      "        return \"s\" + x  # note\n"
      "## block\n"
      "s = 'open\n";
  lsp_.Open("file:///a.py", text);
  EXPECT_EQ(Readable("file:///a.py", text),
            (std::vector<std::string>{
                "class|keyword", "A|class.declaration", "(|operator", "B|variable", "):|operator",
                "def|keyword", "f|function.declaration", "(|operator", "self|variable", ",|operator",
                "x|variable", "=|operator", "0x1F|number", "):|operator",
                // The emoji counts two UTF-16 units, as the protocol counts.
                "'''doc \xF0\x9F\x98\x80|string.tripleQuoted",
                "        more'''|string.tripleQuoted",
                "return|keyword", "\"s\"|string", "+|operator", "x|variable", "# note|comment",
                "## block|comment",
                "s|variable", "=|operator", "'open|string"}));
}

// A second client is needed because the option is read from the initialize request, and SetUp has
// already sent one for lsp_. Both uses of x disappear from the tokens, but the name after def
// stays, since it is a declaration.
TEST_F(LspStyling, IdentifiersCanBeLeftToTheEditor) {
  LspClient lsp;
  Json legend = lsp.Initialize({{"semanticIdentifiers", false}})
                    .at("capabilities").at("semanticTokensProvider").at("legend");
  lsp.Open("file:///a.py", "def f(x): return x\n");
  EXPECT_EQ(kxtest::TokenTexts("def f(x): return x\n", Tokens(lsp, "file:///a.py"), legend),
            (std::vector<std::string>{"def|keyword", "f|function.declaration", "(|operator", "):|operator",
                                      "return|keyword"}));
}

TEST_F(LspStyling, RangeGivesTheLinesAskedForCountedFromTheTop) {
  const std::string text = "a = 1\nb = 2\nc = 3\n";
  lsp_.Open("file:///r.py", text);
  Json range = {{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 0}}}};
  Json data = lsp_.Request("textDocument/semanticTokens/range",
                           {{"textDocument", {{"uri", "file:///r.py"}}}, {"range", range}})
                  .at("result").at("data");
  EXPECT_EQ(kxtest::TokenTexts(text, data, legend_),
            (std::vector<std::string>{"b|variable", "=|operator", "2|number"}));
  EXPECT_EQ(data[0], 1);  // line delta from line 0
}

TEST_F(LspStyling, AQuoteTypedAndRemovedRestylesTheLinesAfterIt) {
  lsp_.Open("file:///q.py", "x = 1\ny = 2\n");
  lsp_.Change("file:///q.py", 0, 0, 0, 0, "'''");
  EXPECT_EQ(Readable("file:///q.py", "'''x = 1\ny = 2\n"),
            (std::vector<std::string>{"'''x = 1|string.tripleQuoted", "y = 2|string.tripleQuoted"}));
  lsp_.Change("file:///q.py", 0, 0, 0, 3, "");
  EXPECT_EQ(Readable("file:///q.py", "x = 1\ny = 2\n"),
            (std::vector<std::string>{"x|variable", "=|operator", "1|number", "y|variable", "=|operator",
                                      "2|number"}));
}

// A model of the client's text: positions are UTF-16 units within lines.
struct ClientText {
  std::u16string text;
  std::vector<std::size_t> LineStarts() const {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      if (text[i] == u'\n' || text[i] == u'\r') starts.push_back(i + 1);
    }
    return starts;
  }
};

TEST_F(LspStyling, RandomIncrementalEditsStyleAsAFreshOpen) {
  const std::string uri = "file:///edit.py", fresh = "file:///fresh.py";
  ClientText client{win::Utf8ToUtf16(
      "import os\r\n"
      "class Box:\n"
      "    \"\"\"A box \xF0\x9F\x93\xA6.\"\"\"\n"
      "    def put(self, item):\n"
      "        self.items = [item, {'k': (1, 2)}]  # keep\n"
      "        return f'{item!r}' + r\"\\d\"\n"
      "\n"
      "def main():\n"
      "    s = '''one\n"
      "    two'''\n"
      "    return 0x1F + 1e-3j\n")};
  lsp_.Open(uri, win::Utf16ToUtf8(client.text));
  const std::vector<std::u16string> pieces = {
      u"", u"'''", u"\"", u"'", u"(", u")", u"\n", u"\r\n", u"def g():\n    ", u"#", u"\\",
      u"\U0001F600", u"x", u" ", u"\"\"\"", u"\n    if x:\n        pass\n"};
  // The fixed seed makes a failing step repeatable with the same standard library; the
  // distributions used below may draw differently in another one.
  std::mt19937 rng(20240611);
  for (int step = 1; step <= 300; ++step) {
    // Computed anew for each step, because the edit at the end of the last one moved the offsets.
    // The lambdas below read it by reference and must not be called once the text has been
    // replaced.
    auto starts = client.LineStarts();
    auto lineEnd = [&](std::size_t l) {
      // Starts from the next line's start and walks back over the break: "import os\r\n" has
      // starts 0 and 11, so its end is 9. Stopping at the line's own start keeps a blank line from
      // running back into the one before.
      std::size_t end = l + 1 < starts.size() ? starts[l + 1] : client.text.size();
      while (end > starts[l] && (client.text[end - 1] == u'\n' || client.text[end - 1] == u'\r')) --end;
      return end;
    };
    // A position on a character boundary, never inside a surrogate pair.
    auto pick = [&](std::size_t minOffset) {
      for (;;) {
        std::size_t l = std::uniform_int_distribution<std::size_t>(0, starts.size() - 1)(rng);
        std::size_t len = lineEnd(l) - starts[l];
        std::size_t c = std::uniform_int_distribution<std::size_t>(0, len)(rng);
        std::size_t off = starts[l] + c;
        // Redrawing ends at some point, since the position that gave minOffset can itself be drawn
        // again.
        if (off < minOffset) continue;
        // A low surrogate at the offset means the position would split a pair. At c equal to len
        // the offset is at a break or the end of the text, so there is nothing to split.
        if (c > 0 && c < len && client.text[off] >= 0xDC00 && client.text[off] <= 0xDFFF) continue;
        return std::pair{l, c};
      }
    };
    auto [l0, c0] = pick(0);
    std::size_t startOffset = starts[l0] + c0;
    // An end equal to the start makes the step a pure insertion. That is the case for about half
    // the steps, and also when 20 draws find no end less than 40 units away.
    std::pair<std::size_t, std::size_t> endPos{l0, c0};
    if (rng() % 2) {
      // Deletions stay short, so the text does not vanish.
      for (int tries = 0; tries < 20; ++tries) {
        auto p = pick(startOffset);
        if (starts[p.first] + p.second - startOffset < 40) {
          endPos = p;
          break;
        }
      }
    }
    std::size_t endOffset = starts[endPos.first] + endPos.second;
    const std::u16string& piece = pieces[rng() % pieces.size()];
    client.text.replace(startOffset, endOffset - startOffset, piece);
    // The positions are those of the text before the edit, as the protocol wants, so they are sent
    // as drawn although the model has already changed. Columns count UTF-16 units while the
    // inserted text travels as UTF-8.
    lsp_.Change(uri, int(l0), int(c0), int(endPos.first), int(endPos.second), win::Utf16ToUtf8(piece));

    // Twelve comparisons in 300 steps. In between, the edits pile up on the server's document, so
    // a failure points to one of the last 25 steps. The fresh document is closed afterwards so
    // that the same name can be opened again.
    if (step % 25 == 0) {
      lsp_.Open(fresh, win::Utf16ToUtf8(client.text), step);
      ASSERT_EQ(Tokens(lsp_, uri), Tokens(lsp_, fresh)) << "after step " << step;
      Json folds = lsp_.Request("textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}});
      Json freshFolds = lsp_.Request("textDocument/foldingRange", {{"textDocument", {{"uri", fresh}}}});
      ASSERT_EQ(folds.at("result"), freshFolds.at("result")) << "after step " << step;
      lsp_.Notify("textDocument/didClose", {{"textDocument", {{"uri", fresh}}}});
    }
  }
}

// A carriage return and a line feed that an edit brings together are one line
// break, as in the same text opened afresh; later lines keep their numbers.
TEST_F(LspStyling, EditsThatJoinOrSplitACarriageReturnAndALineFeed) {
  struct Case {
    const char* name;
    const char* text;
    int l0, c0, l1, c1;
    const char* insert;
    const char* result;
  } cases[] = {
      {"line feed after a lone CR", "a\rb = 1\n", 1, 0, 1, 0, "\n", "a\r\nb = 1\n"},
      {"text between CR and LF deleted", "a\rx\nb = 1\n", 1, 0, 1, 1, "", "a\r\nb = 1\n"},
      {"inserted text ends in CR before an LF", "a\n\nb = 1\n", 1, 0, 1, 0, "x\r", "a\nx\r\nb = 1\n"},
      {"CRLF replaced by CR and text", "a\r\nb = 1\n", 0, 1, 1, 0, "\rc\n", "a\rc\nb = 1\n"},
      {"line break typed before a CRLF", "a\r\nb = 1\n", 0, 1, 0, 1, "\r", "a\r\r\nb = 1\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case documents of its own, as all of them share one server.
    const std::string uri = "file:///crlf" + std::to_string(++n) + ".py", fresh = uri + ".fresh.py";
    lsp_.Open(uri, c.text);
    lsp_.Change(uri, c.l0, c.c0, c.l1, c.c1, c.insert);
    lsp_.Open(fresh, c.result);
    EXPECT_EQ(Tokens(lsp_, uri), Tokens(lsp_, fresh));
    Json h = lsp_.Request("textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 0}}}});
    // Only checks that the server still answers after the edit; a null result is accepted too.
    EXPECT_TRUE(h.contains("result")) << h;
  }
}

TEST_F(LspStyling, FullTextChangeReplacesTheDocument) {
  lsp_.Open("file:///w.py", "x = 1\n");
  // A change without a range replaces the whole text. It is sent by hand because Change works with
  // start and end positions.
  lsp_.Notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///w.py"}, {"version", 2}}},
                                         {"contentChanges", Json::array({{{"text", "pass\n"}}})}});
  EXPECT_EQ(Readable("file:///w.py", "pass\n"), (std::vector<std::string>{"pass|keyword"}));
}

}  // namespace
