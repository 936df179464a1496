#pragma once
// Opening a file with the program the desktop associates with it (the "open" verb).
// The opener is xdg-open found on PATH, started directly with the file's absolute
// path as its one argument: no shell sees the name, and a name beginning with a
// dash cannot pass for an option.
#include <filesystem>
#include <string>

#include "platform/win/process.h"

namespace win {

enum class ShellError { None, FileNotFound, NoOpener, StartFailed };

struct ShellResult {
  ShellError error = ShellError::None;
  std::string message;  // for the user when error != None
  Process process;      // the opener, when it started
  explicit operator bool() const { return error == ShellError::None; }
};

// Returns once the opener has started; its exit code tells whether it found a
// program (xdg-open exits 0 on success, 3 when no program handles the file).
ShellResult ShellExecute(const std::filesystem::path& file);

}  // namespace win
