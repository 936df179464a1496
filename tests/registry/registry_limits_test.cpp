// The registry file against what can break it: names and depths past the
// platform's limits, a read-only file, a symbolic link, a writer killed before
// its rename, and a byte-order mark.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

#include <gmock/gmock.h>

#include "platform/win/registry.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
namespace reg = win::registry;
using win::Hive;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Joins n copies of name with single backslashes, so n is exactly the depth: Levels(3) gives k\k\k
// and Levels(0) gives an empty path.
std::string Levels(std::size_t n, const std::string& name = "k") {
  std::string path;
  for (std::size_t i = 0; i < n; ++i) path += (i ? "\\" : "") + name;
  return path;
}

TEST(RegistryLimits, KeyNamesAndDepthStopAtThePlatformLimits) {
  EXPECT_TRUE(reg::CreateKey(Hive::CurrentUser, std::string(255, 'n')));
  // This name takes 510 bytes, so accepting it shows that the limit counts characters, not bytes.
  std::string wide;  // 255 characters of two bytes each
  for (int i = 0; i < 255; ++i) wide += "\xC3\xA9";
  EXPECT_TRUE(reg::CreateKey(Hive::CurrentUser, wide));
  EXPECT_TRUE(reg::CreateKey(Hive::CurrentUser, Levels(512)));
  // HKCR is two levels down (Software\Classes).
  EXPECT_TRUE(reg::CreateKey(Hive::ClassesRoot, Levels(510)));
  // Taken after the last accepted key, so the comparison at the end of the test shows that the
  // refused writes added nothing.
  const auto size = fs::file_size(win::RegistryFile());
  // Each case sits just past one limit or far beyond it. In the HKCR case 511 levels plus the two
  // of the view make 513, and in the last case three levels are fine, so only the name length can
  // be at fault.
  struct Case {
    Hive hive;
    std::string path;
    const char* message;
  } cases[] = {
      {Hive::CurrentUser, std::string(256, 'n'), "at most 255 characters"},
      {Hive::CurrentUser, wide + "e", "at most 255 characters long (\xC3\xA9"},
      {Hive::CurrentUser, Levels(513), "at most 512 levels deep (this one has 513)"},
      {Hive::ClassesRoot, Levels(511), "at most 512 levels deep"},
      {Hive::CurrentUser, Levels(50000), "at most 512 levels deep"},
      {Hive::CurrentUser, Levels(3, std::string(256, 'x')), "at most 255 characters"},
  };
  for (const auto& c : cases) {
    try {
      // The refusal must be std::invalid_argument, an error of the caller. A RegistryError would
      // escape this handler and fail the test.
      reg::SetValue(c.hive, c.path, "v", std::string("x"));
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // Asking about a path that is too long or too deep is no error: the answer is simply false.
    EXPECT_FALSE(reg::KeyExists(c.hive, c.path));
  }
  EXPECT_EQ(fs::file_size(win::RegistryFile()), size);
  EXPECT_TRUE(reg::KeyExists(Hive::CurrentUser, Levels(512)));
}

TEST(RegistryLimits, FilesPastTheLimitsAreDamaged) {
  // The limits hold for reading too, but here they mean a damaged file: RegistryError with a line
  // number. The lookup of the unrelated key x fails as well.
  for (const auto& path : {Levels(513), std::string(256, 'n')}) {
    kxtest::WriteFile(win::RegistryFile(), "[HKEY_CURRENT_USER\\" + path + "]\n");
    try {
      reg::KeyExists(Hive::CurrentUser, "x");
      ADD_FAILURE() << "read a damaged file";
    } catch (const win::RegistryError& e) {
      EXPECT_THAT(e.what(), HasSubstr("line 1: a key"));
    }
  }
}

TEST(RegistryLimits, KestrixRegRefusesADeepPathWithAClearError) {
  // The single quotes keep the shell from touching the backslashes, and 2>&1 is needed because
  // popen captures only stdout. One-letter names keep the path at 99,999 characters, under the 128
  // KiB that Linux allows for one argument.
  const std::string command = (kxtest::BinDir() / "kestrix").string() + " reg add 'HKCU\\" +
                              Levels(50000, "a") + "' /v x /d 1 /f 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  // pclose returns a wait status, not the exit code, so it has to go through WEXITSTATUS.
  int status = ::pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_EQ(out, "ERROR: Invalid key name: a key path may be at most 512 levels deep (this one has 50000).\n");
}

TEST(RegistryLimits, ReadOnlyFileIsRefusedAndKept) {
  reg::SetValue(Hive::CurrentUser, "A", "v", std::string("1"));
  const fs::path file = win::RegistryFile();
  const std::string before = kxtest::ReadFile(file);
  // Renaming a new file over this one would need no write permission on the file itself, so its
  // bytes and its mode are both compared afterwards.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  try {
    reg::SetValue(Hive::CurrentUser, "A", "v", std::string("2"));
    ADD_FAILURE() << "wrote a read-only registry";
  } catch (const win::RegistryError& e) {
    EXPECT_THAT(e.what(), HasSubstr(file.string() + " is read-only: nothing was changed"));
  }
  EXPECT_EQ(kxtest::ReadFile(file), before);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, "A", "v"), "1");  // reading goes on
  ::chmod(file.c_str(), 0600);
}

TEST(RegistryLimits, SymbolicLinkIsWrittenThroughToItsTarget) {
  const fs::path dir = kxtest::MakeTempDir("shared");
  const fs::path file = win::RegistryFile();
  fs::remove(file);
  // A relative link through a second link; the target does not exist yet.
  fs::create_symlink(dir / "real", dir / "hop");
  // fs::relative resolves links in the part of a path that exists. Since hop still dangles here,
  // its own name is kept and the chain stays two links long.
  fs::create_symlink(fs::relative(dir / "hop", file.parent_path()), file);
  reg::SetValue(Hive::CurrentUser, "A", "v", std::string("1"));
  // The first write creates the target through dangling links; this one replaces a target that
  // exists. Both links must outlive both writes.
  reg::SetValue(Hive::CurrentUser, "A", "w", std::string("2"));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_TRUE(fs::is_symlink(dir / "hop"));
  EXPECT_THAT(kxtest::ReadFile(dir / "real"), HasSubstr("\"w\"=\"2\""));
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, "A", "v"), "1");
  for (auto& e : fs::directory_iterator(dir)) EXPECT_THAT(e.path().filename().string(), Not(HasSubstr("tmp")));
}

TEST(RegistryLimits, TemporaryFilesOfAKilledWriterAreRemovedByTheNextWrite) {
  reg::SetValue(Hive::CurrentUser, "A", "v", std::string("1"));
  const fs::path file = win::RegistryFile();
  // The two names differ only in the suffix, six letters and digits here against four letters
  // below, so the cleanup has to match the shape and not just the .tmp- prefix.
  const fs::path stale = file.string() + ".tmp-Ab12Cd";
  const fs::path other = file.string() + ".tmp-keep";  // not a name a writer makes
  kxtest::WriteFile(stale, "[HKEY_CURRENT_USER\\half");
  kxtest::WriteFile(other, "x");
  reg::SetValue(Hive::CurrentUser, "A", "v", std::string("2"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
}

TEST(RegistryLimits, ByteOrderMarkIsAccepted) {
  // The mark comes right before the first bracket and the lines end in CRLF, so neither may become
  // part of a key name or a value.
  kxtest::WriteFile(win::RegistryFile(), "\xEF\xBB\xBF[HKEY_CURRENT_USER\\A]\r\n@=\"x\"\r\n");
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, "A"), "x");
  reg::SetValue(Hive::CurrentUser, "A", "v", std::string("1"));
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, "A"), "x");
}

}  // namespace
