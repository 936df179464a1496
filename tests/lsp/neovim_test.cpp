// The server with a real client: Neovim's built-in LSP client, headless,
// driven by tests/lsp/neovim/client.lua.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/win/path_search.h"
#include "platform/win/pipe.h"
#include "platform/win/process.h"
#include "tests/lsp/lsp_client.h"
#include "tests/support/headless_neovim.h"
#include "tests/support/test_env.h"

namespace {

using kxtest::Json;

// Asks python3 for the directory of its standard library. Isolated mode keeps the user's Python
// environment variables out of it, and end='' leaves no newline, since the path is later compared
// inside messages and URIs. If python3 prints nothing the result is empty, which the caller
// checks.
std::string StandardLibrary() {
  win::ProcessOptions o;
  o.argv = {"python3", "-I", "-c", "import sysconfig; print(sysconfig.get_path('stdlib'), end='')"};
  o.std_out = win::Stdio::Pipe;
  o.std_err = win::Stdio::Null;
  o.show_console = false;
  auto p = win::Process::Start(o);
  auto out = p.TakeStdout();
  // Read to the end before waiting, so the child cannot block on a full pipe.
  std::string path = win::ReadAll(out.get());
  p.Wait();
  return path;
}

// Runs a script of tests/lsp/neovim on the file; what it saw, or null.
Json RunNeovim(const std::string& script, const std::filesystem::path& file, const std::filesystem::path& dir) {
  return kxtest::RunHeadlessNeovim(kxtest::SourceDir() / "tests/lsp/neovim" / script, dir, {{"KX_FILE", file.string()}});
}

TEST(NeovimClient, EnterDefinitionAndHoverFromARealClient) {
  if (!win::FindOnPath("nvim")) GTEST_SKIP() << "Neovim is not installed (scripts/setup installs it)";
  ASSERT_EQ(kxtest::RegisterComponents(), 0);
  const std::string stdlib = StandardLibrary();
  ASSERT_FALSE(stdlib.empty());
  // Points the language at the real standard library, so the expected paths below are built from
  // the same string.
  ASSERT_EQ(kxtest::RunKestrix({"reg", "add", "HKLM\\SOFTWARE\\Mavrel\\Kestrix", "/v", "TVKInstall", "/d", stdlib, "/f"}),
            0);
  auto dir = kxtest::MakeTempDir();
  auto file = dir / "t.py";
  std::ofstream(file) << "if x:\n    pass\nimport os.path\nimport json\n";

  Json seen = RunNeovim("client.lua", file, dir);
  // A null result must stop the test here, because the at() calls below would throw on it.
  ASSERT_TRUE(seen.is_object()) << "no result from the Neovim script";
  ASSERT_FALSE(seen.contains("error")) << seen;
  EXPECT_TRUE(seen.at("initialized").get<bool>()) << seen;
  // Enter after "if x:" adds a line already indented by four spaces and leaves "pass" as it was.
  EXPECT_EQ(seen.at("after_enter"), Json::parse(R"(["if x:", "    ", "    pass"])")) << seen;
  // The module os.path has no file os/path.py: the language's message says so.
  EXPECT_TRUE(seen.at("definition_os_path").is_null()) << seen;
  ASSERT_FALSE(seen.at("messages").empty()) << seen;
  EXPECT_EQ(seen.at("messages")[0], "Cannot find file \"os/path.py\" in PYTHONPATH (" + stdlib + ").");
  // json is a package, so its definition is the package's __init__.py.
  EXPECT_EQ(seen.at("definition_json"), "file://" + stdlib + "/json/__init__.py") << seen;
  // Hover may be null. Turning that into an empty string lets the expectation fail and print
  // everything that was seen.
  const std::string hover = seen.at("hover").is_string() ? seen.at("hover").get<std::string>() : "";
  EXPECT_NE(hover.find("The \"if\" statement"), std::string::npos) << seen;
}

TEST(NeovimClient, CompletionAndDiagnosticsFromARealClient) {
  if (!win::FindOnPath("nvim")) GTEST_SKIP() << "Neovim is not installed (scripts/setup installs it)";
  ASSERT_EQ(kxtest::RegisterComponents(), 0);
  auto dir = kxtest::MakeTempDir();
  auto file = dir / "c.py";
  std::ofstream(file) << "import js\nimport os\nx = os.\n# todo: x\n";
  Json seen = RunNeovim("completion.lua", file, dir);
  ASSERT_TRUE(seen.is_object()) << "no result from the Neovim script";
  ASSERT_FALSE(seen.contains("error")) << seen;
  EXPECT_TRUE(seen.at("initialized").get<bool>()) << seen;
  // The script works out each of these as a boolean, so the whole record is printed on a failure
  // to show which step went wrong.
  EXPECT_TRUE(seen.at("import_js_json").get<bool>()) << seen;
  EXPECT_TRUE(seen.at("os_dot_path").get<bool>()) << seen;
  EXPECT_TRUE(seen.at("blank_after_import").get<bool>()) << seen;
  EXPECT_TRUE(seen.at("hover_while_pending").get<bool>()) << seen;
  EXPECT_TRUE(seen.at("todo").get<bool>()) << seen;
  EXPECT_TRUE(seen.at("error_shown").get<bool>()) << seen;
  EXPECT_TRUE(seen.at("error_cleared").get<bool>()) << seen;
  EXPECT_TRUE(seen.at("todo_kept").get<bool>()) << seen;
}

}  // namespace
