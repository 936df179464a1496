// textDocument/documentSymbol from the script symbol component, for a file that
// belongs to no project.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tests/lsp/lsp_client.h"

namespace {

using kxtest::Json;

// Asks the language server for the symbols of one open document and for those of whole workspaces,
// and compares names, nesting and lines. The components are registered before a client starts, the
// first test loading the symbol library by hand to call its registration entry point. The
// workspace test then builds projects on disk with the kestrix command line, names their folder in
// the initialize request, and later swaps that folder for another by notification.
HRESULT RegisterSymbolComponent() {
  void* lib = ::dlopen((kxtest::LibDir() / "libkxautomation.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return E_FAIL;
  // The symbol is looked up by its plain name and may be missing; a null pointer then becomes
  // E_FAIL on the next line instead of a call through it.
  auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllRegisterServer"));
  return reg ? reg() : E_FAIL;
}

TEST(LspSymbols, ClassesWithMethodsAndFunctionsAtTheirLinesAndNoneForBrokenText) {
  ASSERT_EQ(kxtest::RegisterStyleEngine(), S_OK);
  ASSERT_EQ(RegisterSymbolComponent(), S_OK);
  kxtest::LspClient lsp;
  lsp.Initialize();
  lsp.Open("file:///s.py",
           "import os\n"          // 0
           "class C:\n"           // 1
           "    def m(self):\n"   // 2
           "        pass\n"       // 3
           "def f():\n"           // 4
           "    pass\n");         // 5
  Json r = lsp.Request("textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///s.py"}}}});
  ASSERT_TRUE(r.contains("result")) << r;
  const Json& s = r["result"];
  // Two and not three: the method m is expected inside C, not beside it at the top level.
  ASSERT_EQ(s.size(), 2u) << s;
  EXPECT_EQ(s[0]["name"], "C");
  // 5 is the protocol's symbol kind for a class.
  EXPECT_EQ(s[0]["kind"], 5);
  EXPECT_EQ(s[0]["range"]["start"]["line"], 1);
  ASSERT_EQ(s[0]["children"].size(), 1u);
  EXPECT_EQ(s[0]["children"][0]["name"], "m");
  EXPECT_EQ(s[0]["children"][0]["range"]["start"]["line"], 2);
  EXPECT_EQ(s[1]["name"], "f");
  EXPECT_EQ(s[1]["range"]["start"]["line"], 4);

  lsp.Open("file:///broken.py", "def broken(:\n");
  Json b = lsp.Request("textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///broken.py"}}}});
  ASSERT_TRUE(b.contains("result")) << b;
  // Text that cannot be parsed gives an empty list as a normal result, not an error response.
  EXPECT_EQ(b["result"], Json::array());
}

}  // namespace

namespace {

TEST(LspSymbols, WorkspaceSymbolsComeFromTheProjectsInTheWorkspaceFolder) {
  ASSERT_EQ(kxtest::RegisterComponents(), 0);
  auto dir = kxtest::MakeTempDir("ws");
  kxtest::WriteFile(dir / "lib.py", "class Parser:\n    def parse(self):\n        pass\n\ndef parse_all():\n    pass\n");
  kxtest::WriteFile(dir / "other.py", "def unrelated():\n    pass\n");
  // The project lies in a subfolder and lib.py above it, so the server has to look below the
  // workspace folder for projects and follow them to files outside their own folder.
  ASSERT_EQ(kxtest::RunKestrix({"project", "new", (dir / "sub" / "W.pythonproj").string()}), 0);
  ASSERT_EQ(kxtest::RunKestrix({"project", "add", (dir / "sub" / "W.pythonproj").string(), (dir / "lib.py").string()}), 0);
  kxtest::LspClient lsp;
  // Sent as a plain request so that it can carry a rootUri, and after the projects exist on disk.
  Json init = lsp.Request("initialize", {{"rootUri", "file://" + dir.string()}, {"capabilities", Json::object()}});
  ASSERT_TRUE(init.contains("result")) << init;
  EXPECT_EQ(init["result"]["capabilities"]["workspaceSymbolProvider"], true);
  // Upper case on purpose: the query matches Parser, parse and parse_all regardless of case.
  Json r = lsp.Request("workspace/symbol", {{"query", "PARSE"}});
  ASSERT_TRUE(r.contains("result")) << r;
  std::vector<std::string> found;
  for (const auto& s : r["result"]) found.push_back(s["containerName"].get<std::string>() + "." + s["name"].get<std::string>());
  // The container is the module for top-level names and the class for a method, hence `lib.Parser`
  // but `Parser.parse`. Comparing whole vectors also fixes the order, here that of the source.
  EXPECT_EQ(found, (std::vector<std::string>{"lib.Parser", "Parser.parse", "lib.parse_all"}));
  EXPECT_EQ(r["result"][0]["location"]["uri"], "file://" + (dir / "lib.py").string());
  EXPECT_EQ(r["result"][0]["location"]["range"]["start"]["line"], 0);

  // A folder added to the workspace brings its projects; a removed one takes its away.
  EXPECT_EQ(init["result"]["capabilities"]["workspace"]["workspaceFolders"]["changeNotifications"], true);
  auto more = kxtest::MakeTempDir("ws2");
  kxtest::WriteFile(more / "tools.py", "def parse_args():\n    pass\n");
  ASSERT_EQ(kxtest::RunKestrix({"project", "new", (more / "T.pythonproj").string()}), 0);
  ASSERT_EQ(kxtest::RunKestrix({"project", "add", (more / "T.pythonproj").string(), (more / "tools.py").string()}), 0);
  auto folder = [](const std::filesystem::path& p) { return Json{{"uri", "file://" + p.string()}, {"name", p.filename().string()}}; };
  // A notification has no response, so the request that follows is what shows whether the change
  // took effect.
  lsp.Notify("workspace/didChangeWorkspaceFolders",
             {{"event", {{"added", Json::array({folder(more)})}, {"removed", Json::array({folder(dir)})}}}});
  r = lsp.Request("workspace/symbol", {{"query", "parse"}});
  ASSERT_TRUE(r.contains("result")) << r;
  found.clear();
  for (const auto& s : r["result"]) found.push_back(s["containerName"].get<std::string>() + "." + s["name"].get<std::string>());
  // lib.py still exists and its names match the query too; they are absent because their folder
  // left the workspace.
  EXPECT_EQ(found, (std::vector<std::string>{"tools.parse_args"}));
}

}  // namespace
