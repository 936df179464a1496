// editors/nvim loaded into a headless Neovim with no user configuration,
// driven by tests/nvim_plugin/plugin.lua in a small project of its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/win/path_search.h"
#include "platform/win/process.h"
#include "tests/support/test_env.h"

namespace {

using nlohmann::json;

int Kestrix(std::vector<std::string> args, const std::filesystem::path& cwd) {
  win::ProcessOptions o;
  o.argv = {(kxtest::BinDir() / "kestrix").string()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.working_directory = cwd;
  o.std_out = win::Stdio::Null;
  o.std_err = win::Stdio::Null;
  o.show_console = false;
  auto p = win::Process::Start(o);
  p.Wait();
  return static_cast<int>(p.ExitCode());
}

// Runs the script with HOME, the XDG folders and KESTRIX_HOME of the test; what it saw.
json RunNeovim(const std::filesystem::path& dir) {
  const auto result = dir / "result.json";
  win::ProcessOptions o;
  o.argv = {"nvim", "--headless", "-n", "-i", "NONE", "-u", "NONE", "-c",
            "luafile " + (kxtest::SourceDir() / "tests/nvim_plugin/plugin.lua").string()};
  auto env = win::CurrentEnvironment();
  win::SetEnvironmentValue(env, "KX_PLUGIN", (kxtest::SourceDir() / "editors/nvim").string());
  win::SetEnvironmentValue(env, "KX_KESTRIX", (kxtest::BinDir() / "kestrix").string());
  win::SetEnvironmentValue(env, "KX_DIR", dir.string());
  win::SetEnvironmentValue(env, "KX_RESULT", result.string());
  win::SetEnvironmentValue(env, "HOME", (dir / "home").string());
  for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
    win::SetEnvironmentValue(env, xdg, (dir / "home" / xdg).string());
  o.environment = env;
  o.working_directory = dir;
  o.std_in = win::Stdio::Null;
  o.std_out = win::Stdio::Null;
  o.std_err = win::Stdio::Null;
  o.show_console = false;
  auto nvim = win::Process::Start(o);
  if (!nvim.Wait(win::Millis(110000))) {
    nvim.Terminate(1);
    return nullptr;
  }
  const std::string text = kxtest::ReadFile(result);
  return text.empty() ? json(nullptr) : json::parse(text);
}

TEST(NeovimPlugin, AttachesEditsRunsAndListsAProject) {
  if (!win::FindOnPath("nvim")) GTEST_SKIP() << "Neovim is not installed (scripts/setup installs it)";
  auto dir = kxtest::MakeTempDir("nvim");
  std::filesystem::create_directories(dir / "home");
  ASSERT_EQ(Kestrix({"register"}, dir), 0);
  ASSERT_EQ(Kestrix({"project", "new", "app/App.pythonproj", "--template", "console"}, dir), 0);
  // A non-ASCII letter before the brace: the server counts UTF-16 units, Neovim bytes.
  kxtest::WriteFile(dir / "app/edit.py", "\xc3\xa9 = (1, [2,\n     3])\n");
  kxtest::WriteFile(dir / "app/block.py", "def f():\n");
  kxtest::WriteFile(dir / "loose/x.py", "y = 1\n");

  json seen = RunNeovim(dir);
  ASSERT_TRUE(seen.is_object()) << "no result from the Neovim script";
  ASSERT_FALSE(seen.contains("error")) << seen;
  EXPECT_TRUE(seen.at("commands").get<bool>()) << seen;
  ASSERT_TRUE(seen.at("attached").get<bool>()) << seen;
  EXPECT_EQ(seen.at("root"), (dir / "app").string());
  EXPECT_TRUE(seen.at("keymap").get<bool>()) << seen;
  EXPECT_TRUE(seen.at("same_client").get<bool>()) << seen;
  // main.py: def main(): on line 3 (0-based) holds the print on line 4.
  ASSERT_FALSE(seen.at("folding").empty()) << seen;
  EXPECT_EQ(seen.at("folding")[0].at("startLine"), 3) << seen;
  EXPECT_EQ(seen.at("folding")[0].at("endLine"), 4) << seen;

  EXPECT_EQ(seen.at("commented"), json::parse(R"j(["#\u00e9 = (1, [2,", "#     3])"])j")) << seen;
  EXPECT_EQ(seen.at("uncommented"), json::parse(R"j(["\u00e9 = (1, [2,", "     3])"])j")) << seen;
  // From "(" (byte 5 of line 1) to ")" (byte 7 of line 2); then selected back.
  EXPECT_EQ(seen.at("brace"), json::parse("[2, 7]")) << seen;
  EXPECT_EQ(seen.at("extend_mode"), "v") << seen;
  EXPECT_EQ(seen.at("extend"), json::parse("[2, 8, 1, 6]")) << seen;

  EXPECT_EQ(seen.at("after_enter"), json::parse(R"(["def f():", "  pass"])")) << seen;

  EXPECT_TRUE(seen.at("terminal").get<bool>()) << seen;
  EXPECT_TRUE(seen.at("ran").get<bool>()) << seen;
  EXPECT_EQ(seen.at("symbols"), json::parse(R"([["app/main.py", 4, "function main"]])")) << seen;
  EXPECT_EQ(seen.at("same_name_files"), json::parse(R"(["/p/a/util.py", "/p/b/util.py"])")) << seen;

  EXPECT_FALSE(seen.at("loose_run").get<bool>()) << seen;
  EXPECT_EQ(seen.at("loose_note"),
            "kestrix: no .pythonproj project in \"" + (dir / "loose").string() + "\" or a folder above it");
  EXPECT_EQ(seen.at("loose_root"), (dir / "loose").string());
  EXPECT_TRUE(seen.at("loose_other_client").get<bool>()) << seen;
}

}  // namespace
