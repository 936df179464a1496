/*
 * Creates one temporary directory per process on the first call, points KESTRIX_HOME at it and
 * deletes it at exit.
 */
#include "tests/fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kxfuzz {

std::string PrivateHome() {
  static std::string home = [] {
    struct stat st {};
    std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string tmpl = base + "/kxfuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) Finding("cannot create a private directory in", base);
    ::setenv("KESTRIX_HOME", tmpl.c_str(), 1);
    return tmpl;
  }();
  static const bool removedAtExit = [] {
    // Registered after home is built, so it runs before home is destroyed and can still read the
    // path.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(home, ec);
    });
    return true;
  }();
  (void)removedAtExit;
  return home;
}

}  // namespace kxfuzz
