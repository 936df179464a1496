// The server with a real client: Neovim's built-in LSP client, headless,
// driven by tests/lsp/neovim/client.lua.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/win/path_search.h"
#include "platform/win/pipe.h"
#include "platform/win/process.h"
#include "tests/lsp/lsp_client.h"
#include "tests/support/test_env.h"

namespace {

using kxtest::Json;

std::string StandardLibrary() {
  win::ProcessOptions o;
  o.argv = {"python3", "-I", "-c", "import sysconfig; print(sysconfig.get_path('stdlib'), end='')"};
  o.std_out = win::Stdio::Pipe;
  o.std_err = win::Stdio::Null;
  o.show_console = false;
  auto p = win::Process::Start(o);
  auto out = p.TakeStdout();
  std::string path = win::ReadAll(out.get());
  p.Wait();
  return path;
}

TEST(NeovimClient, EnterDefinitionAndHoverFromARealClient) {
  if (!win::FindOnPath("nvim")) GTEST_SKIP() << "Neovim is not installed (scripts/setup installs it)";
  ASSERT_EQ(kxtest::RegisterComponents(), 0);
  const std::string stdlib = StandardLibrary();
  ASSERT_FALSE(stdlib.empty());
  ASSERT_EQ(kxtest::RunKestrix({"reg", "add", "HKLM\\SOFTWARE\\Mavrel\\Kestrix", "/v", "TVKInstall", "/d", stdlib, "/f"}),
            0);
  auto dir = kxtest::MakeTempDir();
  auto file = dir / "t.py", result = dir / "result.json";
  std::ofstream(file) << "if x:\n    pass\nimport os.path\nimport json\n";

  win::ProcessOptions o;
  o.argv = {"nvim", "--headless", "-n", "-i", "NONE", "-u", "NONE", "-c",
            "luafile " + (std::filesystem::path(KX_SOURCE_DIR) / "tests/lsp/neovim/client.lua").string()};
  auto env = win::CurrentEnvironment();
  win::SetEnvironmentValue(env, "KX_KESTRIX", (kxtest::BinDir() / "kestrix").string());
  win::SetEnvironmentValue(env, "KX_FILE", file.string());
  win::SetEnvironmentValue(env, "KX_RESULT", result.string());
  win::SetEnvironmentValue(env, "XDG_CONFIG_HOME", (dir / "config").string());
  win::SetEnvironmentValue(env, "XDG_DATA_HOME", (dir / "data").string());
  win::SetEnvironmentValue(env, "XDG_STATE_HOME", (dir / "state").string());
  o.environment = env;
  o.working_directory = dir;
  o.std_in = win::Stdio::Null;
  o.std_out = win::Stdio::Null;
  o.std_err = win::Stdio::Null;
  o.show_console = false;
  auto nvim = win::Process::Start(o);
  if (!nvim.Wait(win::Millis(60000))) {
    nvim.Terminate(1);
    FAIL() << "Neovim did not finish";
  }
  std::ifstream in(result);
  ASSERT_TRUE(in) << "no result from the Neovim script";
  std::stringstream text;
  text << in.rdbuf();
  Json seen = Json::parse(text.str());
  ASSERT_FALSE(seen.contains("error")) << seen;
  EXPECT_TRUE(seen.at("initialized").get<bool>()) << seen;
  EXPECT_EQ(seen.at("after_enter"), Json::parse(R"(["if x:", "    ", "    pass"])")) << seen;
  // The module os.path has no file os/path.py: the language's message says so.
  EXPECT_TRUE(seen.at("definition_os_path").is_null()) << seen;
  ASSERT_FALSE(seen.at("messages").empty()) << seen;
  EXPECT_EQ(seen.at("messages")[0], "Cannot find file \"os/path.py\" in PYTHONPATH (" + stdlib + ").");
  EXPECT_EQ(seen.at("definition_json"), "file://" + stdlib + "/json/__init__.py") << seen;
  const std::string hover = seen.at("hover").is_string() ? seen.at("hover").get<std::string>() : "";
  EXPECT_NE(hover.find("The \"if\" statement"), std::string::npos) << seen;
}

}  // namespace
