/*
 * Checks file attributes, the read-only switch and DOS date stamps against real files and fixed
 * times. Each test makes its own directory, so no state passes between them through files. The DOS
 * conversions use local time, so those tests set the process's time zone first.
 */
#include "platform/win/fileinfo.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(FileInfo, AttributesExistenceAndSize) {
  fs::path dir = kxtest::MakeTempDir("info");
  fs::path file = dir / "main.py";
  kxtest::WriteFile(file, "print(1)\n");
  kxtest::WriteFile(dir / ".hidden", "");
  EXPECT_TRUE(win::FileExists(file));
  EXPECT_TRUE(win::FileExists(dir));
  EXPECT_FALSE(win::FileExists(dir / "nope.py"));
  EXPECT_TRUE(win::IsDirectory(dir));
  EXPECT_FALSE(win::IsDirectory(file));
  EXPECT_EQ(win::FileSize(file), 9u);
  EXPECT_EQ(win::FileSize(dir), std::nullopt);
  // The normal attribute stands alone: it appears only when no other applies, so the dot file
  // below reports just hidden.
  EXPECT_EQ(win::GetFileAttributes(file), win::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(win::GetFileAttributes(dir), win::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(win::GetFileAttributes(dir / ".hidden"), win::FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(win::GetFileAttributes(dir / "nope.py"), std::nullopt);
}

TEST(FileInfo, ReadOnlyClearsAndRestoresWriteBits) {
  fs::path file = kxtest::MakeTempDir("ro") / "a.py";
  kxtest::WriteFile(file, "");
  ::chmod(file.c_str(), 0664);
  ASSERT_TRUE(win::SetReadOnly(file, true));
  EXPECT_TRUE(win::IsReadOnly(file));
  EXPECT_EQ(win::GetFileAttributes(file), win::FILE_ATTRIBUTE_READONLY);
  struct stat st;
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  ASSERT_TRUE(win::SetReadOnly(file, false));
  ::stat(file.c_str(), &st);
  // The round trip is not exact: 0664 loses its write bits to become 0444, and clearing read-only
  // gives write back to the owner alone, hence 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(win::SetReadOnly(file.parent_path() / "missing", true));
}

TEST(DosDateTime, PacksLocalTimeInTwoSecondSteps) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  struct Case {
    std::time_t t;
    std::uint16_t date, time;
  };
  // The date packs years since 1980, month and day as 7, 4 and 5 bits: 24, 2 and 4 give 0x3044.
  // The time packs hour, minute and half seconds as 5, 6 and 5 bits: 23, 59 and 29 give 0xBF7D.
  const Case cases[] = {
      {315532800, 0x0021, 0x0000},   // 1980-01-01 00:00:00, the first DOS moment
      {1075939199, 0x3044, 0xBF7D},  // 2004-02-04 23:59:59: odd second cut to 58
      {1078012800, 0x305D, 0x0000},  // 2004-02-29, leap day
      {4354819198, 0xFF9F, 0xBF7D},  // 2107-12-31 23:59:58, the last
  };
  for (const auto& c : cases) {
    auto dos = win::ToDosDateTime(c.t);
    ASSERT_TRUE(dos) << c.t;
    EXPECT_EQ(dos->date, c.date) << c.t;
    EXPECT_EQ(dos->time, c.time) << c.t;
    EXPECT_EQ(win::FromDosDateTime(*dos), c.t - (c.t % 2)) << c.t;
  }
  // One second outside either end of the range. Seven bits of year reach 1980 + 127 = 2107.
  EXPECT_FALSE(win::ToDosDateTime(315532799)) << "1979";
  EXPECT_FALSE(win::ToDosDateTime(4354819200)) << "2108";
  EXPECT_FALSE(win::FromDosDateTime({0x305E, 0})) << "30 February";
  EXPECT_FALSE(win::FromDosDateTime({0x0021, 0xC000})) << "hour 24";
  EXPECT_FALSE(win::FromDosDateTime({0x0001, 0})) << "month 0";

  // Local time: the same moment one hour east.
  ::setenv("TZ", "CET-1", 1);
  ::tzset();
  // In a TZ string "CET-1" means one hour ahead of UTC, so midnight becomes 01:00, and the hour
  // starts at bit 11.
  EXPECT_EQ(win::ToDosDateTime(315532800)->time, 1 << 11);
}

TEST(DosDateTime, OfAFilesLastWrite) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  fs::path file = kxtest::MakeTempDir("dos") / "x.py";
  kxtest::WriteFile(file, "");
  // The first entry is the access time, the second the last write; its odd second is cut to 58.
  struct timespec times[2] = {{1075939199, 0}, {1075939199, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(win::FileDosDateTime(file), (win::DosDateTime{0x3044, 0xBF7D}));
  EXPECT_FALSE(win::FileDosDateTime(file.parent_path() / "missing"));
}

}  // namespace
