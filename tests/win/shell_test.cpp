/*
 * Checks how a file is handed to the desktop's opener, using a script named xdg-open that logs its
 * argument count and first argument. PATH is process-wide state, so a test sets it before the call
 * that depends on it.
 */
#include "platform/win/shell.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// A stand-in opener on PATH that records what it was asked to open.
fs::path InstallFakeOpener(const fs::path& log) {
  fs::path bin = kxtest::MakeTempDir("bin");
  kxtest::WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" + log.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  return bin;
}

TEST(ShellExecute, OpensTheFileWithTheDesktopOpener) {
  fs::path dir = kxtest::MakeTempDir("open");
  fs::path log = dir / "log";
  InstallFakeOpener(log);
  // A name that a shell would expand and an opener might take for an option.
  fs::path file = dir / "-x $(touch pwned) *.py";
  kxtest::WriteFile(file, "");
  fs::current_path(dir);
  // Only the bare name is passed, but the log must show the full path: an argument that starts
  // with a slash cannot be read as an option. The logged count of 1 shows that the spaces did not
  // split it.
  win::ShellResult r = win::ShellExecute(file.filename());
  ASSERT_TRUE(r) << r.message;
  // The script writes the log while it runs, so the log is complete only after this wait.
  ASSERT_TRUE(r.process.Wait());
  EXPECT_EQ(r.process.ExitCode(), 0u);
  EXPECT_EQ(kxtest::ReadFile(log), "1|" + file.string() + "\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(ShellExecute, ReportsAMissingFileOrOpener) {
  fs::path dir = kxtest::MakeTempDir("open");
  win::ShellResult missing = win::ShellExecute(dir / "gone.sh");
  EXPECT_EQ(missing.error, win::ShellError::FileNotFound);
  EXPECT_NE(missing.message.find("gone.sh"), std::string::npos);

  kxtest::WriteFile(dir / "a.txt", "");
  ::setenv("PATH", dir.c_str(), 1);
  // PATH now holds just the directory with a.txt, so the file exists but no opener can be found.
  win::ShellResult none = win::ShellExecute(dir / "a.txt");
  EXPECT_EQ(none.error, win::ShellError::NoOpener);
  EXPECT_NE(none.message.find("xdg-open"), std::string::npos) << none.message;
  EXPECT_FALSE(none);
}

}  // namespace
