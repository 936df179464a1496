#pragma once
// Neovim, headless and without any user configuration, running one Lua script that
// writes what it saw as JSON to $KX_RESULT.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win/process.h"
#include "tests/support/test_env.h"

namespace kxtest {

// Runs `script` in `dir` with the given environment values added, HOME and the XDG
// folders under dir/home, and the kestrix of the build as KX_KESTRIX. The script's
// JSON, or null when it wrote none or Neovim did not end within the time.
inline nlohmann::json RunHeadlessNeovim(const std::filesystem::path& script, const std::filesystem::path& dir,
                                        const std::vector<std::pair<std::string, std::string>>& values) {
  const auto result = dir / "result.json";
  win::ProcessOptions o;
  o.argv = {"nvim", "--headless", "-n", "-i", "NONE", "-u", "NONE", "-c", "luafile " + script.string()};
  auto env = win::CurrentEnvironment();
  for (const auto& [name, value] : values) win::SetEnvironmentValue(env, name, value);
  win::SetEnvironmentValue(env, "KX_KESTRIX", (BinDir() / "kestrix").string());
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
  // Under the test's own time-out, so that a hang is reported as no result.
  if (!nvim.Wait(win::Millis(110000))) {
    nvim.Terminate(1);
    return nullptr;
  }
  const std::string text = ReadFile(result);
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json::parse(text);
}

}  // namespace kxtest
