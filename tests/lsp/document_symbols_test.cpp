// textDocument/documentSymbol from the script symbol component, for a file that
// belongs to no project.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tests/lsp/lsp_client.h"

namespace {

using kxtest::Json;

HRESULT RegisterSymbolComponent() {
  void* lib = ::dlopen((kxtest::LibDir() / "libkxautomation.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return E_FAIL;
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
  ASSERT_EQ(s.size(), 2u) << s;
  EXPECT_EQ(s[0]["name"], "C");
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
  EXPECT_EQ(b["result"], Json::array());
}

}  // namespace
