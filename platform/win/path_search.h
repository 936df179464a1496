#pragma once
// Executable search, as the system does it for a program named without a path.
#include <filesystem>
#include <optional>
#include <string_view>

namespace win {

// A name that contains a slash is taken as a path: it is returned, made absolute,
// when it names an executable regular file. A bare name is looked up in each
// directory of `path_list` (colon-separated; the PATH of this process when not
// given) in order. Empty entries are skipped rather than meaning the current
// directory, so a program dropped into the working folder is never picked up.
std::optional<std::filesystem::path> FindOnPath(std::string_view name);
std::optional<std::filesystem::path> FindOnPath(std::string_view name, std::string_view path_list);

}  // namespace win
