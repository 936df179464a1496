/*
 * Finds an executable regular file for a program name, testing either the one path given or each
 * search directory in turn until a candidate passes.
 */
#include "platform/win/path_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace win {
namespace {

bool IsExecutableFile(const std::filesystem::path& p) {
  struct stat st;
  // stat follows symlinks, so a link to a program passes. Directories often carry the execute bit
  // too, and S_ISREG turns them away.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> FindOnPath(std::string_view name) {
  const char* env = std::getenv("PATH");
  return FindOnPath(name, env ? env : "/usr/local/bin:/usr/bin:/bin");
}

std::optional<std::filesystem::path> FindOnPath(std::string_view name, std::string_view path_list) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path p(name);
    std::error_code ec;
    if (p.is_relative()) p = std::filesystem::absolute(p, ec);
    if (ec || !IsExecutableFile(p)) return std::nullopt;
    return p.lexically_normal();
  }
  while (true) {
    std::size_t colon = path_list.find(':');
    // Without a further colon, colon is npos and substr takes the whole rest, so the last entry is
    // tried too.
    std::string_view dir = path_list.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / std::string(name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    path_list.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace win
