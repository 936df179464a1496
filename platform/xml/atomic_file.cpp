/*
 * Builds the replacement under a temporary name, taking it through permissions, content, flush and
 * close before the rename makes it visible. A failure at any of these steps removes the temporary
 * file and returns the system's reason.
 */
#include "platform/xml/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kx::xml {

namespace {

std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string ReplaceFileAtomically(const std::filesystem::path& target, std::string_view content) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // A rename can't cross file systems, hence the same folder. For a/b.xml the pattern is
  // a/.b.xml.XXXXXX, and mkstemp overwrites the X's in place.
  std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) return Failure("cannot create a temporary file in " + dir.string());
  auto discard = [&](const std::string& why) {
    // Taken first, since close and unlink may change errno.
    std::string message = Failure(why);
    close(fd);
    unlink(pattern.c_str());
    return message;
  };
  struct stat st {};
  mode_t mode;
  if (stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) return discard("cannot set the mode of " + pattern);
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard("cannot write " + pattern);
    }
    // A write may accept only part of the data; the loop continues with the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return discard("cannot flush " + pattern);
  if (close(fd) != 0) {
    std::string message = Failure("cannot close " + pattern);
    unlink(pattern.c_str());
    return message;
  }
  if (rename(pattern.c_str(), target.c_str()) != 0) {
    std::string message = Failure("cannot replace " + target.string());
    unlink(pattern.c_str());
    return message;
  }
  // The rename itself lasts only once the folder is flushed.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // By now the target is replaced, so a failed folder flush isn't reported.
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return {};
}

}  // namespace kx::xml
