// The project folder the server gives the language for a document.
#include <gtest/gtest.h>

#include "host/lsp/document_project.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(LspDocumentProject, NearestProjectFileUpwardElseTheWorkspaceFolderThatHoldsTheDocument) {
  const fs::path root = kxtest::MakeTempDir("docproj");
  kxtest::WriteFile(root / "app" / "app.pythonproj", "<x/>");
  kxtest::WriteFile(root / "app" / "pkg" / "deep" / "m.py", "");
  kxtest::WriteFile(root / "loose" / "sub" / "n.py", "");
  // A folder merely named like a project file is not one.
  fs::create_directories(root / "loose" / "sub" / "fake.pythonproj");
  kxtest::WriteFile(root / "loosely" / "o.py", "");
  auto projects = kx::com::Make<kx::lsp::DocumentProject>();
  projects->set_workspaceFolders({(root / "loose").string(), (root / "loose" / "sub").string() + "/"});
  const std::string r = root.string();
  struct Case {
    std::string document, folder;
  } cases[] = {
      {r + "/app/pkg/deep/m.py", r + "/app/"},
      {r + "/app/app.py", r + "/app/"},
      {r + "/loose/sub/n.py", r + "/loose/sub/"},   // the innermost workspace folder
      {r + "/loose/x.py", r + "/loose/"},
      {r + "/loosely/o.py", ""},                    // a sibling whose name starts alike
      {"relative/p.py", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(projects->ProjectFolder(c.document), c.folder) << c.document;

  // The language asks with the buffer's moniker, a file URL here.
  BSTR path = nullptr;
  const std::u16string url = kx::AnsiToWide("file://" + r + "/app/pkg/deep/m.py");
  ASSERT_EQ(projects->GetProjectPath(url.c_str(), &path), S_OK);
  EXPECT_EQ(kx::WideToAnsi(kx::com::BstrView(path)), r + "/app/");
  SysFreeString(path);
  const std::u16string none = kx::AnsiToWide("file://" + r + "/loosely/o.py");
  EXPECT_EQ(projects->GetProjectPath(none.c_str(), &path), S_FALSE);
  EXPECT_EQ(path, nullptr);
}

}  // namespace
