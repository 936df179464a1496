/*
 * Hands a file to the desktop's opener: the path is made absolute and checked, the opener is
 * looked up, and its process is started but not waited for. Each stage that fails returns with its
 * own error code and message, so only a successful start fills in the process.
 */
#include "platform/win/shell.h"

#include "platform/win/fileinfo.h"

namespace win {

ShellResult ShellExecute(const std::filesystem::path& file) {
  ShellResult result;
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(file, ec);
  if (ec || !FileExists(target)) {
    result.error = ShellError::FileNotFound;
    result.message = "cannot open \"" + file.string() + "\": the file does not exist";
    return result;
  }
  auto opener = FindOnPath("xdg-open");
  if (!opener) {
    result.error = ShellError::NoOpener;
    result.message = "cannot open \"" + target.string() +
                     "\": no program to open files with (xdg-open is not installed or not on PATH)";
    return result;
  }
  ProcessOptions options;
  options.argv = {opener->string(), target.string()};
  options.std_in = Stdio::Null;
  // A failed start becomes a result like the other failures, so callers have one thing to test.
  try {
    result.process = Process::Start(options);
  } catch (const ProcessError& e) {
    result.error = ShellError::StartFailed;
    result.message = "cannot open \"" + target.string() + "\": " + e.what();
  }
  return result;
}

}  // namespace win
