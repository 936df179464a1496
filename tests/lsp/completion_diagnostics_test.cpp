// Completion, diagnostics and folding of the server, answered by the
// language's completion worker, background check and outlining with the
// real Python objects.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/lsp/lsp_client.h"
#include "tests/support/test_env.h"

namespace {

using kxtest::Json;
using kxtest::LspClient;

class LspLanguageFeatures : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kxtest::RegisterComponents(), 0);
    lsp_ = std::make_unique<LspClient>();
    Json init = lsp_->Initialize();
    ASSERT_TRUE(init["capabilities"].contains("completionProvider")) << init;
  }
  std::vector<std::string> Labels(const std::string& uri, int line, int character, Json context = nullptr) {
    Json params = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
    if (!context.is_null()) params["context"] = context;
    std::vector<std::string> out;
    // A cold analyser may overrun the object's budget once; ask again then.
    for (int attempt = 0; attempt < 6 && out.empty(); ++attempt) {
      Json r = lsp_->Request("textDocument/completion", params);
      EXPECT_TRUE(r.contains("result")) << r;
      for (const Json& item : r["result"]["items"]) out.push_back(item["label"].get<std::string>());
    }
    return out;
  }
  // The diagnostics last published for the document, once `done` accepts
  // them (bounded; the server is asked something so that time passes).
  Json WaitForDiagnostics(const std::string& uri, const std::function<bool(const Json&)>& done) {
    for (int i = 0; i < 150; ++i) {
      Json last;
      for (const Json& n : lsp_->notifications())
        if (n.value("method", "") == "textDocument/publishDiagnostics" && n["params"]["uri"] == uri)
          last = n["params"]["diagnostics"];
      if (!last.is_null() && done(last)) return last;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lsp_->Request("textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}});
    }
    return nullptr;
  }
  // The response to a request sent by hand, wherever it comes among the rest.
  Json Await(const Json& id) {
    for (const Json& m : lsp_->notifications())
      if (m.value("id", Json()) == id && !m.contains("method")) return m;
    for (;;) {
      Json m = lsp_->Read();
      if (m.is_null() || (m.value("id", Json()) == id && !m.contains("method"))) return m;
    }
  }
  void SendCompletion(const Json& id, const std::string& uri, int line, int character, Json context = nullptr) {
    Json params = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
    if (!context.is_null()) params["context"] = context;
    lsp_->Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "textDocument/completion"}, {"params", params}});
  }
  static bool Has(const std::vector<std::string>& labels, const std::string& name) {
    return std::find(labels.begin(), labels.end(), name) != labels.end();
  }
  std::unique_ptr<LspClient> lsp_;
};

TEST_F(LspLanguageFeatures, CompletionListsModulesAfterImportAndMembersAfterADot) {
  const std::string uri = "file:///tmp/kx_completion_a.py";
  lsp_->Open(uri, "import js\nimport os\nx = os.\n");
  EXPECT_TRUE(Has(Labels(uri, 0, 9), "json"));
  // The dot typed by the client is a trigger character.
  EXPECT_TRUE(Has(Labels(uri, 2, 7, {{"triggerKind", 2}, {"triggerCharacter", "."}}), "path"));
  // The document is still the client's text.
  Json folding = lsp_->Request("textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}});
  EXPECT_TRUE(folding.contains("result"));
}

TEST_F(LspLanguageFeatures, ASyntaxErrorAndAToDoAreDiagnosticsUntilFixed) {
  const std::string uri = "file:///tmp/kx_diagnostics_a.py";
  lsp_->Open(uri, "x = 1\n# todo: x\n");
  lsp_->Change(uri, 2, 0, 2, 0, "def f(:\n");
  Json shown = WaitForDiagnostics(uri, [](const Json& d) { return d.size() == 2; });
  ASSERT_TRUE(shown.is_array()) << "no diagnostics came";
  EXPECT_EQ(shown[0]["severity"], 1);
  EXPECT_EQ(shown[0]["range"]["start"]["line"], 2);
  EXPECT_EQ(shown[1]["severity"], 3);
  EXPECT_EQ(shown[1]["message"], "# todo: x");
  lsp_->Change(uri, 2, 0, 3, 0, "def f(): pass\n");
  shown = WaitForDiagnostics(uri, [](const Json& d) { return d.size() == 1; });
  ASSERT_TRUE(shown.is_array()) << "the error stayed";
  EXPECT_EQ(shown[0]["severity"], 3);
}

TEST_F(LspLanguageFeatures, CompletionWaitsForNoOneAndCanBeCancelled) {
  const std::string uri = "file:///tmp/kx_completion_async.py";
  lsp_->Open(uri, "import js\n# a note\nx = 1\n");
  // Complete Word in a comment asks the language nothing: the request stays
  // open while others are answered, until the client gives it up.
  SendCompletion("in-comment", uri, 1, 8);
  Json hover = lsp_->Request("textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 2}}}});
  EXPECT_TRUE(hover.contains("result")) << hover;
  Json folding = lsp_->Request("textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}});
  EXPECT_TRUE(folding.contains("result")) << folding;
  Json formatting = lsp_->Request("textDocument/onTypeFormatting",
                                  {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 3}, {"character", 0}}},
                                   {"ch", "\n"}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}});
  EXPECT_TRUE(formatting.contains("result")) << formatting;
  lsp_->Notify("$/cancelRequest", {{"id", "in-comment"}});
  Json cancelled = Await("in-comment");
  ASSERT_TRUE(cancelled.contains("error")) << cancelled;
  EXPECT_EQ(cancelled["error"]["code"], -32800);

  // A request that the language answers is answered when the answer comes,
  // also when the view ran other commands meanwhile (the brace highlight
  // moves the caret), and a newer request makes an older one incomplete.
  SendCompletion("first", uri, 0, 9);
  SendCompletion("second", uri, 0, 9);
  lsp_->Request("textDocument/documentHighlight", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 0}}}});
  Json first = Await("first");
  EXPECT_EQ(first["result"], Json({{"isIncomplete", true}, {"items", Json::array()}})) << first;
  Json second = Await("second");
  ASSERT_TRUE(second.contains("result")) << second;
  // A cold analyser may overrun the time once: the list then says so.
  if (second["result"]["items"].empty()) {
    EXPECT_TRUE(second["result"]["isIncomplete"].get<bool>());
  }
  EXPECT_TRUE(Has(Labels(uri, 0, 9), "json"));
}

TEST_F(LspLanguageFeatures, ABlankListsModulesAfterImportAndFromOnly) {
  const std::string uri = "file:///tmp/kx_completion_blank.py";
  lsp_->Open(uri, "import \nfrom \nx = \n");
  const Json blank = {{"triggerKind", 2}, {"triggerCharacter", " "}};
  EXPECT_TRUE(Has(Labels(uri, 0, 7, blank), "json"));
  EXPECT_TRUE(Has(Labels(uri, 1, 5, blank), "json"));
  // Elsewhere the blank asks nothing: an empty list that invites asking again.
  Json r = lsp_->Request("textDocument/completion",
                         {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 2}, {"character", 4}}}, {"context", blank}});
  EXPECT_EQ(r["result"], Json({{"isIncomplete", true}, {"items", Json::array()}})) << r;
}

TEST_F(LspLanguageFeatures, TheProjectsOwnModulesComplete) {
  const auto dir = kxtest::MakeTempDir("proj");
  kxtest::WriteFile(dir / "app.pythonproj", "<x/>");
  kxtest::WriteFile(dir / "kxownmodule.py", "VALUE = 1\n");
  kxtest::WriteFile(dir / "kxownpkg" / "__init__.py", "");
  kxtest::WriteFile(dir / "kxownpkg" / "kxinner.py", "");
  const std::string uri = "file://" + (dir / "src" / "main.py").string();
  lsp_->Open(uri, "import kxown\nimport kxownpkg.\n");
  EXPECT_TRUE(Has(Labels(uri, 0, 12), "kxownmodule"));
  EXPECT_TRUE(Has(Labels(uri, 1, 16, {{"triggerKind", 2}, {"triggerCharacter", "."}}), "kxinner"));
}

}  // namespace
