/*
 * Checks that temporary files and directories can be used only by their owner. PrivateTempDirIn
 * gets a base directory and a user id and returns the directory named after that user, or a fresh
 * one beside it when something unsuitable already has the name. CheckPrivateDir gives the reason
 * for a refusal, and the temp file functions create their files inside such a directory. Modes are
 * read back from the file system, not taken from the calls' results.
 */
#include "platform/win/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& p) {
  struct stat st;
  // lstat does not follow links, so a symlink shows its own mode and not its target's.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
  return st.st_mode & 07777;
}

// The effective user id is part of the name: for user 1000 it is "kestrix-1000".
std::string PrivateName() { return "kestrix-" + std::to_string(::geteuid()); }

TEST(TempDir, CreatesAPrivateDirectoryOnce) {
  fs::path base = kxtest::MakeTempDir("base");
  ::umask(0);  // even a permissive umask must not open it up
  fs::path dir = win::PrivateTempDirIn(base, ::geteuid());
  ::umask(022);
  EXPECT_EQ(dir, base / PrivateName());
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(win::PrivateTempDirIn(base, ::geteuid()), dir) << "an existing sound directory is reused";
}

TEST(TempDir, RefusesPlantedDirectoriesAndUsesAFreshOne) {
  fs::path target = kxtest::MakeTempDir("elsewhere");
  // The target passes the permission rules itself, so the first case can be refused only because
  // the path is a link.
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
  // One thing that may already occupy the directory's name. The owner is the user id given to
  // PrivateTempDirIn, which also decides the name that plant has to occupy.
  struct Planted {
    const char* what;
    std::function<void(const fs::path& base, const fs::path& at)> plant;
    uid_t owner;
  };
  const Planted cases[] = {
      {"symlink to a private directory", [&](const fs::path&, const fs::path& at) { fs::create_directory_symlink(target, at); },
       ::geteuid()},
      {"directory open to others",
       [](const fs::path&, const fs::path& at) {
         // The umask limits the mode of a new directory, so chmod sets the exact bits afterwards.
         fs::create_directory(at);
         ::chmod(at.c_str(), 0777);
       },
       ::geteuid()},
      {"plain file", [](const fs::path&, const fs::path& at) { kxtest::WriteFile(at, "x"); }, ::geteuid()},
      // The directory named for user owner+1 belongs to us: to that user it is someone else's.
      {"directory of another user",
       [](const fs::path&, const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
       },
       ::geteuid() + 1},
  };
  for (const auto& c : cases) {
    fs::path base = kxtest::MakeTempDir("base");
    fs::path planted = base / ("kestrix-" + std::to_string(c.owner));
    c.plant(base, planted);
    // Only the call itself is captured, so the text holds its warning and not the messages of
    // failed checks.
    testing::internal::CaptureStderr();
    fs::path dir = win::PrivateTempDirIn(base, c.owner);
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(dir, planted) << c.what;
    // The replacement lies in the same base directory under another name; the planted entry is not
    // taken over.
    EXPECT_EQ(dir.parent_path(), base) << c.what;
    EXPECT_EQ(ModeOf(dir), 0700u) << c.what;
    EXPECT_FALSE(fs::is_symlink(dir)) << c.what;
    EXPECT_NE(warning.find(planted.string()), std::string::npos) << c.what << ": " << warning;
  }
  EXPECT_TRUE(fs::is_empty(target)) << "nothing was written through the symlink";
}

TEST(TempDir, CheckPrivateDirGivesTheReason) {
  fs::path d = kxtest::MakeTempDir("check");
  ::chmod(d.c_str(), 0750);
  // The result is a reason or nothing, so a value means that the directory is refused.
  auto why = win::CheckPrivateDir(d, ::geteuid());
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("0750"), std::string::npos) << *why;
  ::chmod(d.c_str(), 0700);
  EXPECT_FALSE(win::CheckPrivateDir(d, ::geteuid()));
  EXPECT_TRUE(win::CheckPrivateDir(d, ::geteuid() + 1));
  EXPECT_TRUE(win::CheckPrivateDir(d / "missing", ::geteuid()));
}

TEST(TempDir, DefaultFollowsTmpdirWhenNoRuntimeDir) {
  fs::path base = kxtest::MakeTempDir("tmpdir");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", base.c_str(), 1);
  EXPECT_EQ(win::PrivateTempDir(), base / PrivateName());
  // GetTempPath names the same directory but ends in a slash, so a file name can be appended
  // directly.
  EXPECT_EQ(win::GetTempPath(), (base / PrivateName()).string() + "/");
}

TEST(TempFiles, AreCreatedExclusivelyWithOwnerOnlyAccess) {
  fs::path dir = win::PrivateTempDirIn(kxtest::MakeTempDir("files"), ::geteuid());
  win::TempFile a = win::CreateTempFile("Demo", ".sh", dir);
  win::TempFile b = win::CreateTempFile("Demo", ".sh", dir);
  EXPECT_NE(a.path, b.path);
  EXPECT_EQ(a.path.parent_path(), dir);
  EXPECT_TRUE(a.path.filename().string().starts_with("Demo"));
  EXPECT_TRUE(a.path.filename().string().ends_with(".sh"));
  EXPECT_TRUE(a.fd);
  EXPECT_EQ(ModeOf(a.path), 0600u);

  // The file is created along with its name. The first one therefore still exists when the second
  // is asked for, and the names must differ.
  fs::path n1 = win::GetTempFileName(dir, "kxdebug");
  fs::path n2 = win::GetTempFileName(dir, "kxdebug");
  EXPECT_NE(n1, n2);
  std::string name = n1.filename().string();
  // Three letters of the prefix, four characters that vary and ".tmp" make 11; "kxdebug" is cut to
  // "kxd".
  EXPECT_EQ(name.size(), 3u + 4u + 4u) << name;
  EXPECT_TRUE(name.starts_with("kxd"));
  EXPECT_TRUE(name.ends_with(".tmp"));
  EXPECT_EQ(fs::file_size(n1), 0u);
  EXPECT_EQ(ModeOf(n1), 0600u);
  // A missing directory is an error and is not created on the way.
  EXPECT_THROW(win::CreateTempFile("x", ".tmp", dir / "missing"), win::TempDirError);
}

}  // namespace
