// Requests the server answers through the view's commands: go to module,
// document links, hover help, comment code actions, brace commands, settings.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/win/registry.h"
#include "tests/lsp/lsp_client.h"
#include "tests/support/test_env.h"

namespace {

using kxtest::Json;
using kxtest::LspClient;

// Fixture for tests that talk to a running server. SetUp registers the components, writes a small
// library directory into the registry and only then starts the server, so both settings are in
// place when it comes up. The kestrix runs and the server share the KESTRIX_HOME of the current
// test case. Each test opens its own documents and reads answers through Result.
class LspEditorRequests : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kxtest::RegisterComponents(), 0);
    lib_ = kxtest::MakeTempDir();
    std::filesystem::create_directories(lib_ / "pkg");
    // pkg gets mod.py and no __init__.py, so pkg.mod has a file to be found while pkg alone has
    // none.
    std::ofstream(lib_ / "pkg" / "mod.py") << "x = 1\n";
    ASSERT_EQ(kxtest::RunKestrix({"reg", "add", "HKLM\\SOFTWARE\\Mavrel\\Kestrix", "/v", "TVKInstall", "/d",
                                  lib_.string(), "/f"}),
              0);
    lsp_ = std::make_unique<LspClient>();
    lsp_->Initialize();
  }
  // An error reply and a null result both come back as null, and the expectation here is what
  // tells them apart. Tests that want an error call lsp_->Request directly.
  Json Result(const std::string& method, Json params) {
    Json r = lsp_->Request(method, std::move(params));
    EXPECT_TRUE(r.contains("result")) << r;
    return r.value("result", Json());
  }
  // Line and character count from zero, as in the protocol.
  Json At(const std::string& uri, int line, int character) {
    return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
  }
  std::filesystem::path lib_;
  std::unique_ptr<LspClient> lsp_;
};

TEST_F(LspEditorRequests, DefinitionAndLinksOfImportLinesFindTheModulesFile) {
  const std::string uri = "file:///m.py";
  lsp_->Open(uri, "import pkg.mod\nfrom pkg import mod\nimport nothere\nx = 1\n");
  // Character 3 is inside the word "import", not the module's name, so the whole import line
  // serves as the place to ask from.
  Json def = Result("textDocument/definition", At(uri, 0, 3));
  EXPECT_EQ(def.at("uri"), "file://" + (lib_ / "pkg" / "mod.py").string());
  // Not found: no location, and the language's message for the user.
  const std::size_t before = lsp_->notifications().size();
  EXPECT_TRUE(Result("textDocument/definition", At(uri, 2, 0)).is_null());
  // Request stores whatever arrives ahead of its own reply, so a message sent before the null
  // result is already counted here.
  ASSERT_EQ(lsp_->notifications().size(), before + 1);
  const Json& shown = lsp_->notifications().back();
  EXPECT_EQ(shown.at("method"), "window/showMessage");
  EXPECT_EQ(shown.at("params").at("message"),
            "Cannot find file \"nothere.py\" in PYTHONPATH (" + lib_.string() + ").");
  EXPECT_TRUE(Result("textDocument/definition", At(uri, 3, 0)).is_null());

  Json links = Result("textDocument/documentLink", {{"textDocument", {{"uri", uri}}}});
  ASSERT_EQ(links.size(), 1u) << links;  // "from pkg" names pkg, which has no file of its own here
  // "import " takes seven characters and "pkg.mod" seven more, which gives 7 to 14. The link
  // covers the dotted name without the keyword.
  EXPECT_EQ(links[0].at("range"), Json::parse(R"({"start":{"line":0,"character":7},"end":{"line":0,"character":14}})"));
  EXPECT_EQ(links[0].at("target"), "file://" + (lib_ / "pkg" / "mod.py").string());
}

TEST_F(LspEditorRequests, HoverShowsTheHelpKeywordsAndPydocText) {
  const std::string uri = "file:///h.py";
  lsp_->Open(uri, "if len(x):\n    s = 'while'\n");
  Json keyword = Result("textDocument/hover", At(uri, 0, 1));
  const std::string text = keyword.at("contents").at("value");
  EXPECT_NE(text.find("The \"if\" statement"), std::string::npos) << text;
  EXPECT_NE(text.find("`MV.Kestrix.if`"), std::string::npos) << text;
  // Character 4 is the "e" of "len", which starts at 3.
  Json builtin = Result("textDocument/hover", At(uri, 0, 4));
  EXPECT_NE(builtin.at("contents").at("value").get<std::string>().find("Return the number of items"),
            std::string::npos);
  // A word with no help of the interpreter's still shows its keyword; a string shows nothing.
  Json name = Result("textDocument/hover", At(uri, 1, 4));
  EXPECT_EQ(name.at("contents").at("value"), "F1: `MV.Kestrix.PythonDocumentation`, `MV.Kestrix.s`");
  // Character 10 is the "h" of 'while' inside the quotes, so a keyword's spelling within a string
  // must not bring up help.
  EXPECT_TRUE(Result("textDocument/hover", At(uri, 1, 10)).is_null());
}

TEST_F(LspEditorRequests, CommentActionsAndBraceCommands) {
  const std::string uri = "file:///c.py";
  lsp_->Open(uri, "def f():\n    a = (1,\n         2)\n");
  Json range = Json::parse(R"({"start":{"line":1,"character":0},"end":{"line":2,"character":3}})");
  Json actions = Result("textDocument/codeAction",
                        {{"textDocument", {{"uri", uri}}}, {"range", range}, {"context", {{"diagnostics", Json::array()}}}});
  ASSERT_EQ(actions.size(), 1u) << actions;  // nothing to uncomment yet
  EXPECT_EQ(actions[0].at("title"), "Comment selection");
  const Json& edit = actions[0].at("edit").at("changes").at(uri)[0];
  // The marks go in at column 4, the smaller indentation of the two lines. The second line has
  // nine leading spaces, so five of them stay behind its mark.
  EXPECT_EQ(edit.at("newText"), "    #a = (1,\n    #     2)");
  // The server's copy is untouched until the client applies the edit.
  Json tokens = Result("textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri}}}});
  EXPECT_EQ(tokens.at("data")[0], 0);

  Json match = Result("workspace/executeCommand",
                      {{"command", "kestrix.goToMatchingBrace"}, {"arguments", {{{"uri", uri}, {"position", {{"line", 2}, {"character", 11}}}}}}});
  EXPECT_EQ(match, Json::parse(R"({"start":{"line":1,"character":8},"end":{"line":1,"character":8}})"));
  Json extend = Result("workspace/executeCommand",
                       {{"command", "kestrix.extendToMatchingBrace"}, {"arguments", {{{"uri", uri}, {"position", {{"line", 2}, {"character", 11}}}}}}});
  // The range runs between the columns where the two parentheses start, 1:8 and 2:10.
  EXPECT_EQ(extend, Json::parse(R"({"start":{"line":1,"character":8},"end":{"line":2,"character":10}})"));
  // Backspace in a blank line of eight spaces takes a whole level; after text, one character.
  lsp_->Open("file:///b.py", "if a:\n        \n    x\n");
  Json smart = Result("workspace/executeCommand",
                      {{"command", "kestrix.backspace"}, {"arguments", {{{"uri", "file:///b.py"}, {"position", {{"line", 1}, {"character", 8}}}}}}});
  // The edit replaces everything from the start of the line above to the caret, so its text
  // repeats "if a:" and then holds four spaces in place of eight.
  EXPECT_EQ(smart, Json::parse(R"([{"newText":"if a:\n    ","range":{"start":{"line":0,"character":0},"end":{"line":1,"character":8}}}])"));
  Json plain = Result("workspace/executeCommand",
                      {{"command", "kestrix.backspace"}, {"arguments", {{{"uri", "file:///b.py"}, {"position", {{"line", 2}, {"character", 5}}}}}}});
  // Only the "x" goes and its four spaces stay. The repeated blank line still has eight spaces,
  // because the earlier backspace was only returned as an edit and the client never applied it.
  EXPECT_EQ(plain, Json::parse(R"([{"newText":"        \n    ","range":{"start":{"line":1,"character":0},"end":{"line":2,"character":5}}}])"));
  Json bad = lsp_->Request("workspace/executeCommand", {{"command", "kestrix.nope"}, {"arguments", {{{"uri", uri}}}}});
  EXPECT_EQ(bad.at("error").at("code"), -32602);
}

TEST_F(LspEditorRequests, SettingsBecomeTheLanguagePreferences) {
  const std::string uri = "file:///s.py";
  // Sent before the document is opened, so the setting has to hold for documents that come later.
  lsp_->Notify("workspace/didChangeConfiguration", {{"settings", {{"kestrix", {{"indentStyle", "none"}}}}}});
  lsp_->Open(uri, "def f():\n");
  Json params = At(uri, 1, 0);
  params["ch"] = "\n";
  params["options"] = {{"tabSize", 4}, {"insertSpaces", true}};
  EXPECT_EQ(Result("textDocument/onTypeFormatting", params), Json::array());
  lsp_->Notify("workspace/didChangeConfiguration",
               {{"settings", {{"kestrix", {{"indentStyle", "smart"}, {"indentSize", 2}}}}}});
  Json edits = Result("textDocument/onTypeFormatting", params);
  ASSERT_EQ(edits.size(), 1u) << edits;
  // Two spaces come from indentSize, which wins over the tabSize of 4 in the request.
  EXPECT_EQ(edits[0].at("newText"), "  ");

  // The two options go through the language's options page into its settings.
  const std::string key = "Software\\Microsoft\\VisualStudio\\7.1\\Kestrix\\Python";
  lsp_->Notify("workspace/didChangeConfiguration", {{"settings", {{"kestrix", {{"outlining", false}}}}}});
  Result("textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}});  // the notification has been handled
  // The test reads the registry in its own process. That works because starting kestrix through
  // the client helpers also sets KESTRIX_HOME here, not just for the child.
  EXPECT_EQ(win::registry::GetNumber(win::Hive::CurrentUser, key, "Value123"), 0u);
  // Value122 reads 1, so turning outlining off did not clear this value along with Value123.
  EXPECT_EQ(win::registry::GetNumber(win::Hive::CurrentUser, key, "Value122"), 1u);
}

}  // namespace
