// `kestrix style` and `kestrix colorize` on a small file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace {

// Runs the built kestrix through the shell with stderr folded into the returned text, so error
// messages can be matched too. The status is the raw one from pclose, good for comparing with
// zero. The arguments are pasted in unquoted, so a path with a space would split.
std::string Kestrix(const std::string& args, int* status) {
  std::string cmd = (kxtest::BinDir() / "kestrix").string() + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  *status = pclose(p);
  return out;
}

TEST(StyleCommands, StylePrintsCodesAndStates) {
  auto file = kxtest::MakeTempDir() / "t.py";
  kxtest::WriteFile(file, "def f(x):\n    '''d\n    '''  # é\n");
  int status = -1;
  // One code per character, not per byte: the last line is four spaces, three quotes, two spaces
  // and "# é", which makes 12 codes. The final newline yields an empty fourth line.
  EXPECT_EQ(Kestrix("style " + file.string(), &status), "55509abaa\n00006666\n666666600111\n\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Kestrix("style --states " + file.string(), &status),
            "0 55509abaa\n6 00006666\n0 666666600111\n0 \n");
  Kestrix("style /nonexistent/x.py", &status);
  EXPECT_NE(status, 0);
}

TEST(StyleCommands, ByteOrderMarkIsPlainText) {
  auto file = kxtest::MakeTempDir() / "bom.py";
  kxtest::WriteFile(file, "\xEF\xBB\xBFimport os\n");
  int status = -1;
  // The three bytes of the mark count as one character with code 0; "import" follows as six 5s.
  EXPECT_EQ(Kestrix("style " + file.string(), &status), "05555550bb\n\n");
  EXPECT_EQ(status, 0);
}

TEST(StyleCommands, DirectoriesAndUnreadableFilesFailClearly) {
  auto dir = kxtest::MakeTempDir();
  auto locked = dir / "locked.py";
  kxtest::WriteFile(locked, "x = 1\n");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const bool root = ::geteuid() == 0;
  for (const char* command : {"style", "colorize"}) {
    SCOPED_TRACE(command);
    int status = -1;
    std::string out = Kestrix(std::string(command) + " " + dir.string(), &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("is a directory"), std::string::npos) << out;
    if (root) continue;  // root reads any file
    out = Kestrix(std::string(command) + " " + locked.string(), &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("cannot read"), std::string::npos) << out;
    EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  }
}

TEST(StyleCommands, ColorizeWrapsClassesInAnsiColours) {
  auto file = kxtest::MakeTempDir() / "t.py";
  kxtest::WriteFile(file, "x = 1  # c\n");
  int status = -1;
  // Only the number and the comment get colour codes. Each run is closed before the next text, so
  // the newline stays uncoloured.
  EXPECT_EQ(Kestrix("colorize " + file.string(), &status), "x = \x1b[36m1\x1b[0m  \x1b[32m# c\x1b[0m\n");
  EXPECT_EQ(status, 0);
}

}  // namespace
