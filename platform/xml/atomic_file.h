#pragma once
// Replacing a file whole: the new content goes to a temporary file in the same
// folder, is flushed to disk and then renamed over the target, so a crash or a full
// disk leaves either the old file or the new one.
#include <filesystem>
#include <string>
#include <string_view>

namespace kx::xml {

// Empty on success, else what went wrong (the target is then unchanged). A new file
// gets the usual permissions (0666 less the umask); a replaced one keeps its own.
std::string ReplaceFileAtomically(const std::filesystem::path& target, std::string_view content);

}  // namespace kx::xml
