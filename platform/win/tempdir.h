#pragma once
// Temporary files in a directory only this user can reach. A temp folder shared by
// everyone invites another local user to plant a file or symlink at a name we are
// about to write, so every temp file of the system lives in a private directory:
// kestrix-<uid> under $XDG_RUNTIME_DIR (when usable), else $TMPDIR, else /tmp;
// mode 0700, owned by us, a real directory. One that exists but fails those checks
// (a symlink, another owner, group or other access) is never used: a fresh mkdtemp
// directory takes its place. Files inside are created with O_EXCL and mode 0600.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/win/fd.h"

namespace win {

class TempDirError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why `dir` is not a private directory of `owner` (not a directory, a symlink, owned
// by another user, open to group or others), or nullopt when it is one.
std::optional<std::string> CheckPrivateDir(const std::filesystem::path& dir, uid_t owner);

// The private temp directory of this user, created on first use and checked on
// every call. Throws TempDirError when no private directory can be made.
std::filesystem::path PrivateTempDir();
// The same under a given base directory. `owner` is the user the kestrix-<uid>
// directory must belong to (this process's user unless a test says otherwise).
std::filesystem::path PrivateTempDirIn(const std::filesystem::path& base, uid_t owner);

// The private temp directory as text ending in a slash, as GetTempPath gives it.
std::string GetTempPath();

struct TempFile {
  std::filesystem::path path;
  UniqueFd fd;  // open for reading and writing, close-on-exec
};

// A new file prefix + random letters + suffix in `dir` (the private temp directory
// when empty), created exclusively with mode 0600. Throws TempDirError.
TempFile CreateTempFile(std::string_view prefix, std::string_view suffix = ".tmp",
                        const std::filesystem::path& dir = {});

// As GetTempFileName with a unique number of 0: creates an empty file named by the
// first three characters of `prefix`, four hex digits and ".tmp" in `dir` (the
// private temp directory when empty) and returns its path. Throws TempDirError.
std::filesystem::path GetTempFileName(const std::filesystem::path& dir, std::string_view prefix);

}  // namespace win
