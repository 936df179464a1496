/*
 * Finds or makes a directory private to the user and creates files in it under unused names.
 * PrivateTempDir picks the base, PrivateTempDirIn makes the directory or replaces an unsuitable
 * one, and CheckPrivateDir judges each candidate. File names are not tested for existence first:
 * exclusive creation itself decides whether a name is free, and a taken one leads to another try.
 */
#include "platform/win/tempdir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace win {
namespace {

std::string Errno(int err) { return std::strerror(err); }

// Creates `path` exclusively; nullopt when the name is taken.
std::optional<UniqueFd> CreateExclusive(const std::filesystem::path& path) {
  // O_EXCL makes the existence check and the creation one step, and it also refuses a symlink at
  // that name, even a dangling one.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd) return fd;
  // Only a taken name is worth another try; a missing directory or denied permission would fail
  // for the next name too.
  if (errno == EEXIST) return std::nullopt;
  throw TempDirError("cannot create temporary file " + path.string() + ": " + Errno(errno));
}

std::mt19937_64& Rng() {
  // One generator per thread, so drawing numbers needs no lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng;
}

std::filesystem::path MakeFallback(const std::filesystem::path& base, const std::string& name) {
  std::string tmpl = (base / (name + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data()))
    throw TempDirError("cannot create a private temporary directory in " + base.string() + ": " + Errno(errno));
  return tmpl;  // mkdtemp makes it 0700
}

}  // namespace

std::optional<std::string> CheckPrivateDir(const std::filesystem::path& dir, uid_t owner) {
  struct stat st;
  // lstat examines the entry itself; stat would follow a symlink and judge its target instead.
  if (::lstat(dir.c_str(), &st) != 0) return dir.string() + ": " + Errno(errno);
  if (S_ISLNK(st.st_mode)) return dir.string() + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a directory";
  if (st.st_uid != owner)
    return dir.string() + " belongs to user " + std::to_string(st.st_uid) + ", not " + std::to_string(owner);
  // The mask covers the group and other bits: 0700 leaves 0 and passes, while 0755 leaves 055 and
  // is refused.
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return dir.string() + " has mode " + mode + ", open to other users";
  }
  return std::nullopt;
}

std::filesystem::path PrivateTempDirIn(const std::filesystem::path& base, uid_t owner) {
  std::string name = "kestrix-" + std::to_string(owner);
  std::filesystem::path dir = base / name;
  if (::mkdir(dir.c_str(), 0700) == 0) {
    ::chmod(dir.c_str(), 0700);  // a strange umask may have taken the owner's bits
  } else if (errno != EEXIST) {
    throw TempDirError("cannot create " + dir.string() + ": " + Errno(errno));
  }
  // Runs for a new directory as well as one that already existed, since EEXIST says nothing about
  // what holds the name.
  auto problem = CheckPrivateDir(dir, owner);
  if (!problem) return dir;
  std::fprintf(stderr, "kestrix: not using %s as a temporary directory: %s\n", dir.c_str(), problem->c_str());
  std::filesystem::path fallback = MakeFallback(base, name);
  // mkdtemp creates the directory for the running process, so it is checked against the effective
  // user rather than owner.
  if (auto bad = CheckPrivateDir(fallback, ::geteuid())) throw TempDirError(*bad);
  return fallback;
}

std::filesystem::path PrivateTempDir() {
  static std::mutex mutex;
  static std::filesystem::path cached;
  std::lock_guard lock(mutex);
  uid_t uid = ::geteuid();
  // The cached directory may have been removed or changed since the last call, so it is checked
  // again before use.
  if (!cached.empty() && !CheckPrivateDir(cached, uid)) return cached;

  std::filesystem::path base = "/tmp";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* tmpdir = std::getenv("TMPDIR");
  // The runtime directory counts only when it is itself private to us.
  if (runtime && runtime[0] == '/' && !CheckPrivateDir(runtime, uid)) {
    base = runtime;
  } else if (tmpdir && tmpdir[0] == '/' && std::filesystem::is_directory(tmpdir)) {
    base = tmpdir;
  }
  cached = PrivateTempDirIn(base, uid);
  return cached;
}

std::string GetTempPath() {
  std::string s = PrivateTempDir().string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

TempFile CreateTempFile(std::string_view prefix, std::string_view suffix, const std::filesystem::path& dir) {
  std::filesystem::path where = dir.empty() ? PrivateTempDir() : dir;
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    // sizeof counts the terminating null, hence the minus 1: the index runs from 0 to 35.
    for (int i = 0; i < 10; ++i) name += kChars[Rng()() % (sizeof kChars - 1)];
    name += suffix;
    std::filesystem::path path = where / name;
    if (auto fd = CreateExclusive(path)) return TempFile{path, std::move(*fd)};
  }
  throw TempDirError("cannot find a free temporary file name in " + where.string());
}

std::filesystem::path GetTempFileName(const std::filesystem::path& dir_in, std::string_view prefix) {
  std::filesystem::path dir = dir_in.empty() ? PrivateTempDir() : dir_in;
  std::string head(prefix.substr(0, 3));
  unsigned start = static_cast<unsigned>(Rng()() % 0xFFFF) + 1;
  // Walk every four-digit number once, starting at a random one; 0 is not a name.
  for (unsigned k = 0; k < 0xFFFF; ++k) {
    // Keeps n within 1 to 65535 and wraps past the end: with start 65535, k = 0 gives FFFF and k =
    // 1 gives 0001.
    unsigned n = (start + k - 1) % 0xFFFF + 1;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", n);
    std::filesystem::path path = dir / (head + hex + ".tmp");
    // The descriptor closes at once, but the empty file remains and reserves the name.
    if (CreateExclusive(path)) return path;
  }
  throw TempDirError("no free temporary file name left in " + dir.string());
}

}  // namespace win
