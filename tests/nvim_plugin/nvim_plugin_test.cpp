// editors/nvim loaded into a headless Neovim with no user configuration,
// driven by tests/nvim_plugin/plugin.lua in a small project of its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/win/path_search.h"
#include "platform/win/process.h"
#include "tests/support/headless_neovim.h"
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

// Runs the script in the test's project folder; what it saw.
json RunNeovim(const std::filesystem::path& dir) {
  return kxtest::RunHeadlessNeovim(kxtest::SourceDir() / "tests/nvim_plugin/plugin.lua", dir,
                                   {{"KX_PLUGIN", (kxtest::SourceDir() / "editors/nvim").string()},
                                    {"KX_DIR", dir.string()}});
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
