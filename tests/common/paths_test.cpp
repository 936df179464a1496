/*
 * Tables for taking paths apart, joining, normalising and comparing them. The style is an
 * argument, so Windows and Posix rules are both tested on one machine, and most rows run on the
 * narrow and the wide overload. Windows style accepts both separators and ignores ASCII case when
 * comparing; Posix style knows only the slash and minds case. The functions depend on one another:
 * a path shortened by StoredItemPath is judged by IsRelativePath, and ResolveStoredItemPath must
 * then rebuild the full path from it.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

#include "tests/common/both_forms.h"

namespace {

using kx::PathStyle;
using kxtest::ExpectBothForms;
using kxtest::ExpectBothFormsTrue;
constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

struct Case {
  const char* in;
  const char* want;
};

struct Case2 {
  const char* a;
  const char* b;
  const char* want;
};

// The other tests name their style, so this is the only one whose result depends on what the build
// takes as native.
TEST(Paths, NativeStyleIsPosix) { EXPECT_EQ(kx::NativePathStyle(), PathStyle::Posix); }

// Blanks at the ends go first, then a file: prefix with at least two separators, and only behind
// such a prefix is %XX decoded. Slashes become backslashes, and each two-dot segment removes the
// one before it: in C:\a\b\..\..\c the first takes b, the second a, which leaves C:\c. The root is
// a floor, so C:\..\x is C:\x, and a host name is never removed. Leading two-dot segments of a
// relative path stay, as there is nothing before them to remove.
TEST(Paths, NormalizeWindows) {
  const Case cases[] = {
      {"C:/Work/src/a.py", "C:\\Work\\src\\a.py"},
      {"  C:\\Work\\a.py \t", "C:\\Work\\a.py"},
      {"   ", ""},
      {"", ""},
      {"C:\\Work\\", "C:\\Work\\"},
      // file: prefixes
      {"file:\\\\\\C:\\x", "C:\\x"},
      {"file:///C:/x", "C:\\x"},
      {"file://///C:/x", "C:\\x"},
      {"FILE:///C:/x", "C:\\x"},
      {"file://host/share/a.py", "\\\\host\\share\\a.py"},
      {"file:///C:/My%20Work/a%2epy", "C:\\My Work\\a.py"},
      {"C:\\My%20Work\\a.py", "C:\\My%20Work\\a.py"},  // only file: paths are decoded
      {"file:/C:/x", "file:\\C:\\x"},                   // one separator: not a file: prefix
      // two-dot folding
      {"C:\\a\\b\\..\\c", "C:\\a\\c"},
      {"C:\\a\\b\\..\\..\\c", "C:\\c"},
      {"C:\\..\\x", "C:\\x"},
      {"C:\\a\\..\\..\\x", "C:\\x"},
      {"C:\\a\\b\\..", "C:\\a"},
      {"C:\\a\\b\\..\\", "C:\\a\\"},
      {"..\\..\\a", "..\\..\\a"},
      {"..\\a\\..\\b", "..\\b"},
      {"..\\a\\..\\..\\b", "..\\..\\b"},
      {"a\\..\\b", "a\\b"},  // the first segment stays
      {"\\..\\x", "\\x"},
      {"\\a\\..\\x", "\\x"},
      {"\\\\host\\..\\x", "\\\\host\\..\\x"},
      {"\\\\host\\share\\..\\x", "\\\\host\\x"},
      {"C:\\a\\.\\b", "C:\\a\\.\\b"},
      {"C:\\a\\\\..\\b", "C:\\a\\b"},
      {"C:\\x..\\..y\\...\\z", "C:\\x..\\..y\\...\\z"},
      {"C:\\Käse\\..\\Brot.py", "C:\\Brot.py"},
  };
  for (const Case& c : cases)
    ExpectBothForms([](auto p) { return kx::NormalizePath(p, W); }, c.in, c.want);
}

TEST(Paths, NormalizePosix) {
  const Case cases[] = {
      {"/tmp/a.py", "/tmp/a.py"},
      {" /tmp/a.py\t", "/tmp/a.py"},
      {"", ""},
      {"/", "/"},
      {"C:\\Work\\a.py", "C:\\Work\\a.py"},  // a backslash is part of a name
      {"file:///tmp/a%20b.py", "/tmp/a b.py"},
      {"file:////tmp/x", "/tmp/x"},
      {"file://host/share", "//host/share"},
      {"/tmp/a%20b.py", "/tmp/a%20b.py"},
      {"/a/b/../c", "/a/c"},
      {"/a/b/../../../c", "/c"},
      {"/../x", "/x"},
      {"/..", "/"},
      {"/a/..", "/"},
      {"/a/../", "/"},
      {"../../a", "../../a"},
      {"../a/../../b", "../../b"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"a/../../b", "../b"},
      {"a/b/../../c", "c"},
      {"a/../", "./"},
      {"//host/../x", "//host/../x"},
      {"/a/./b", "/a/./b"},
  };
  for (const Case& c : cases)
    ExpectBothForms([](auto p) { return kx::NormalizePath(p, P); }, c.in, c.want);
}

TEST(Paths, RelativeTest) {
  const struct {
    const char* path;
    bool windows, posix;
  } cases[] = {
      {"src\\a.py", true, true},   {"..\\lib\\b.py", true, true}, {"a", true, true},
      {"\\x", false, true},        {"/x", false, false},           {"C:\\x", false, true},
      {"C:x", false, true},        {"\\\\host\\x", false, true},   {"", false, false},
      {" x", true, true},          {"file:///x", true, true},      {"\xC3\xA9:x", false, true},
      {"\xF0\x9F\x90\x8D:x", false, true}, {"\xC3\xA9\xC3\xA9:", true, true},
  };
  for (const auto& c : cases) {
    ExpectBothFormsTrue([](auto p) { return kx::IsRelativePath(p, W); }, c.path, c.windows);
    ExpectBothFormsTrue([](auto p) { return kx::IsRelativePath(p, P); }, c.path, c.posix);
  }
}

TEST(Paths, StoredItemPathWindows) {
  const Case2 cases[] = {
      // folder, full path, stored
      {"C:\\Work\\proj\\", "C:\\Work\\lib\\b.py", "..\\lib\\b.py"},
      {"C:\\Work\\proj\\", "D:\\x\\c.py", "D:\\x\\c.py"},
      {"C:\\Work\\proj\\", "C:\\Other\\d.py", "C:\\Other\\d.py"},
      {"C:\\Work\\", "C:\\Work\\src\\a.py", "src\\a.py"},
      {"C:\\Work\\", "c:\\WORK\\Src\\a.py", "Src\\a.py"},  // case ignored, item's case kept
      {"C:\\Work\\a\\b\\", "C:\\Work\\x.py", "..\\..\\x.py"},
      {"C:\\Work\\proj\\", "C:\\Work\\proj2\\x.py", "..\\proj2\\x.py"},
      {"C:\\Work\\proj", "C:\\Work\\lib\\b.py", "..\\lib\\b.py"},  // folder without separator
      {"C:\\Work\\", "C:\\Workshop\\a.py", "C:\\Workshop\\a.py"},
      {"C:\\Work\\", "C:\\Work", "C:\\Work"},
      {"C:\\Work\\", "C:\\Work\\", "C:\\Work\\"},  // nothing left: kept whole
      {"C:\\Work\\proj\\", "C:\\Work\\", "..\\"},
      {"C:\\Work\\", "C:/Work/a.py", "C:/Work/a.py"},  // compared as written
      {"\\\\srv\\share\\proj\\", "\\\\srv\\share\\lib\\x.py", "..\\lib\\x.py"},
      {"\\\\srv\\share\\", "\\\\other\\x.py", "\\\\other\\x.py"},
      {"", "C:\\x.py", "C:\\x.py"},
      {"C:\\Work\\", "", ""},
  };
  for (const Case2& c : cases)
    ExpectBothForms([](auto f, auto a) { return kx::StoredItemPath(f, a, W); }, c.a, c.b,
                    c.want);
}

// Sharing just the root slash is not enough, so /opt/x.py stays whole. Against /home/v/x.py only
// home is shared, and u and proj each cost one step up: ../../v/x.py.
TEST(Paths, StoredItemPathPosix) {
  const Case2 cases[] = {
      {"/home/u/proj/", "/home/u/lib/b.py", "../lib/b.py"},
      {"/home/u/proj/", "/home/u/proj/src/a.py", "src/a.py"},
      {"/home/u/proj/", "/opt/x.py", "/opt/x.py"},
      {"/home/u/proj/", "/Home/u/proj/a.py", "/Home/u/proj/a.py"},  // case counts
      {"/home/u/proj/", "/home/u/Proj/a.py", "../Proj/a.py"},
      {"/home/u/proj/", "/home/v/x.py", "../../v/x.py"},
      {"/home/u/proj", "/home/u/lib/b.py", "../lib/b.py"},
  };
  for (const Case2& c : cases)
    ExpectBothForms([](auto f, auto a) { return kx::StoredItemPath(f, a, P); }, c.a, c.b,
                    c.want);
}

TEST(Paths, StoredPathsResolveBack) {
  // What Save stores, Load resolves to the same full path.
  const struct {
    PathStyle style;
    const char* folder;
    const char* full;
  } cases[] = {
      {W, "C:\\Work\\proj\\", "C:\\Work\\lib\\b.py"},
      {W, "C:\\Work\\proj\\", "C:\\Work\\proj\\src\\a.py"},
      {W, "C:\\Work\\proj\\", "D:\\x\\c.py"},
      {P, "/home/u/proj/", "/home/u/lib/b.py"},
      {P, "/home/u/proj/", "/opt/x.py"},
  };
  for (const auto& c : cases) {
    const std::string stored = kx::StoredItemPath(c.folder, c.full, c.style);
    // The flag is taken from the stored text, because StoredItemPath may have kept the full path,
    // as it does for another drive.
    const bool rel = kx::IsRelativePath(stored, c.style);
    EXPECT_EQ(kx::ResolveStoredItemPath(c.folder, stored, rel, c.style), c.full) << stored;
  }
}

// With the flag false the text comes back untouched. With it true, an absolute path such as
// D:\x.py is still returned by itself; anything else is joined to the folder and its two-dot
// segments are folded.
TEST(Paths, ResolveStoredItemPath) {
  EXPECT_EQ(kx::ResolveStoredItemPath("C:\\Work\\", "src\\a.py", true, W), "C:\\Work\\src\\a.py");
  EXPECT_EQ(kx::ResolveStoredItemPath("C:\\Work\\", "src\\a.py", false, W), "src\\a.py");
  EXPECT_EQ(kx::ResolveStoredItemPath("C:\\Work\\", "D:\\x.py", true, W), "D:\\x.py");
  EXPECT_EQ(kx::ResolveStoredItemPath("C:\\Work\\proj\\", "..\\lib\\b.py", true, W),
            "C:\\Work\\lib\\b.py");
  EXPECT_EQ(kx::ResolveStoredItemPath("/w/", "src/a.py", true, P), "/w/src/a.py");
  EXPECT_EQ(kx::ResolveStoredItemPath("/w/", "/x/a.py", true, P), "/x/a.py");
  EXPECT_EQ(kx::ResolveStoredItemPath(u"/w/p/", u"../a.py", true, P), u"/w/a.py");
}

TEST(Paths, JoinAndResolve) {
  const struct {
    PathStyle style;
    const char *dir, *path, *joined, *resolved;
  } cases[] = {
      {W, "C:\\Work\\", "a.py", "C:\\Work\\a.py", "C:\\Work\\a.py"},
      {W, "C:\\Work", "a.py", "C:\\Work\\a.py", "C:\\Work\\a.py"},
      {W, "C:\\Work/", "a.py", "C:\\Work/a.py", "C:\\Work\\a.py"},
      {W, "C:\\Work\\", "..\\b\\a.py", "C:\\Work\\..\\b\\a.py", "C:\\b\\a.py"},
      {W, "C:\\Work\\", "D:/x.py", "C:\\Work\\D:/x.py", "D:\\x.py"},
      {W, "C:\\Work\\", "", "C:\\Work\\", ""},
      {W, "", "a.py", "a.py", "a.py"},
      {P, "/w", "a.py", "/w/a.py", "/w/a.py"},
      {P, "/w/", "../a.py", "/w/../a.py", "/a.py"},
      {P, "/w/", "/x/a.py", "/w//x/a.py", "/x/a.py"},
      {P, "/w\\", "a.py", "/w\\/a.py", "/w\\/a.py"},
  };
  for (const auto& c : cases) {
    const PathStyle s = c.style;
    ExpectBothForms([s](auto d, auto n) { return kx::JoinPath(d, n, s); }, c.dir, c.path,
                    c.joined);
    ExpectBothForms([s](auto d, auto n) { return kx::ResolvePath(d, n, s); }, c.dir, c.path,
                    c.resolved);
  }
}

// The directory keeps its last separator, or the colon in C:a.py, so that the parts add up to the
// path again. The extension starts at the last dot of the name and includes it: a.tar.gz splits
// into a.tar and .gz, and .bashrc has an empty stem. Dots in the directory don't count, as
// C:\a.b\README shows.
TEST(Paths, SplitParts) {
  const struct {
    PathStyle style;
    const char *path, *dir, *name, *stem, *ext;
  } cases[] = {
      {W, "C:\\Work\\src\\a.py", "C:\\Work\\src\\", "a.py", "a", ".py"},
      {W, "C:\\Work\\Demo.pythonproj", "C:\\Work\\", "Demo.pythonproj", "Demo", ".pythonproj"},
      {W, "C:/Work/a.tar.gz", "C:/Work/", "a.tar.gz", "a.tar", ".gz"},
      {W, "C:\\Work/x\\y.py", "C:\\Work/x\\", "y.py", "y", ".py"},
      {W, "C:\\Work\\", "C:\\Work\\", "", "", ""},
      {W, "C:\\a.b\\README", "C:\\a.b\\", "README", "README", ""},
      {W, "C:a.py", "C:", "a.py", "a", ".py"},
      {W, "a.py", "", "a.py", "a", ".py"},
      {W, ".bashrc", "", ".bashrc", "", ".bashrc"},
      {W, "x.", "", "x.", "x", "."},
      {W, "\\\\srv\\share\\a.py", "\\\\srv\\share\\", "a.py", "a", ".py"},
      {W, "", "", "", "", ""},
      {P, "/home/a/util.py", "/home/a/", "util.py", "util", ".py"},
      {P, "/home/a\\b.py", "/home/", "a\\b.py", "a\\b", ".py"},
      {P, "C:a.py", "", "C:a.py", "C:a", ".py"},
      {P, "/", "/", "", "", ""},
      {P, "/x.d/Makefile", "/x.d/", "Makefile", "Makefile", ""},
  };
  for (const auto& c : cases) {
    const PathStyle s = c.style;
    ExpectBothForms([s](auto p) { return kx::DriveAndDirectory(p, s); }, c.path, c.dir);
    ExpectBothForms([s](auto p) { return kx::FileName(p, s); }, c.path, c.name);
    ExpectBothForms([s](auto p) { return kx::FileStem(p, s); }, c.path, c.stem);
    ExpectBothForms([s](auto p) { return kx::FileExtension(p, s); }, c.path, c.ext);
  }
}

TEST(Paths, CaseFoldingAndEquality) {
  // The host directory is the executable's drive and directory, lower-cased.
  EXPECT_EQ(kx::FoldPathCase(kx::DriveAndDirectory("C:\\Program Files\\Kx\\KxDebugHost.exe", W), W),
            "c:\\program files\\kx\\");
  EXPECT_EQ(kx::FoldPathCase(u"C:\\ÄB\\", W), u"c:\\Äb\\");  // ASCII letters only
  EXPECT_EQ(kx::FoldPathCase("/Opt/Kx/", P), "/Opt/Kx/");    // never lower-cased here

  // Apart from ASCII case in Windows style the texts are compared as written. Separators are not
  // unified and blanks are not trimmed, so paths from different sources need NormalizePath first.
  const struct {
    const char *a, *b;
    bool windows, posix;
  } cases[] = {
      {"c:\\work\\app.py", "C:\\Work\\App.py", true, false},
      {"/tmp/A.py", "/tmp/A.py", true, true},
      {"/tmp/A.py", "/tmp/a.py", true, false},
      {"C:\\Work\\App.py", "C:/Work/App.py", false, false},
      {"C:\\Work\\App.py", "C:\\Work\\App.py ", false, false},
      {"", "", true, true},
      {"é.py", "É.py", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kx::PathsEqual(c.a, c.b, W), c.windows) << c.a << " vs " << c.b;
    EXPECT_EQ(kx::PathsEqual(c.a, c.b, P), c.posix) << c.a << " vs " << c.b;
    // The shared helpers have no variant for two texts with a yes or no answer, so the wide
    // overloads are called by hand.
    EXPECT_EQ(kx::PathsEqual(kx::AnsiToWide(c.a), kx::AnsiToWide(c.b), W), c.windows);
    EXPECT_EQ(kx::PathsEqual(kx::AnsiToWide(c.a), kx::AnsiToWide(c.b), P), c.posix);
  }
}

// The text is converted as a whole, so a list of folders joined by semicolons can be passed at
// once. In Posix style a backslash belongs to the name and stays.
TEST(Paths, ForwardSlashes) {
  ExpectBothForms([](auto p) { return kx::ForwardSlashes(p, W); }, "C:\\Python\\Lib;C:\\Work\\",
                  "C:/Python/Lib;C:/Work/");
  ExpectBothForms([](auto p) { return kx::ForwardSlashes(p, P); }, "/usr/lib/a\\b", "/usr/lib/a\\b");
}

// The vectors are compared in order, so the sequence is part of the contract: the .py file, then
// .pyw, then the package's __init__.py.
TEST(Paths, ModuleCandidates) {
  EXPECT_EQ(kx::ModuleRelativePath("os.path", W), "os\\path");
  EXPECT_EQ(kx::ModuleRelativePath(u"xml.dom", P), u"xml/dom");
  EXPECT_EQ(kx::ModuleFileCandidates("os.path", W),
            (std::vector<std::string>{"os\\path.py", "os\\path.pyw", "os\\path\\__init__.py"}));
  EXPECT_EQ(kx::ModuleFileCandidates("os.path", P),
            (std::vector<std::string>{"os/path.py", "os/path.pyw", "os/path/__init__.py"}));
  EXPECT_EQ(kx::ModuleFileCandidates(u"os", P),
            (std::vector<std::u16string>{u"os.py", u"os.pyw", u"os/__init__.py"}));
}

// Windows style refuses both separators, the colon, wildcards, quotes, angle brackets and the bar,
// while Posix style takes all of these but the slash. An empty name and a single dot fail in both.
TEST(Paths, ValidItemNames) {
  const struct {
    const char* name;
    bool windows, posix;
  } cases[] = {
      {"a.py", true, true},   {"", false, false},       {".", false, false},
      {"..", true, false},    {"a\\b", false, true},    {"a/b", false, false},
      {"c:", false, true},    {"a*b", false, true},     {"a?", false, true},
      {"\"q\"", false, true}, {"<a>", false, true},     {"a|b", false, true},
      {".hidden", true, true}, {"Käse.py", true, true},
  };
  for (const auto& c : cases) {
    ExpectBothFormsTrue([](auto n) { return kx::IsValidItemName(n, W); }, c.name, c.windows);
    ExpectBothFormsTrue([](auto n) { return kx::IsValidItemName(n, P); }, c.name, c.posix);
  }
  // The explicit length keeps the NUL in the view; built from the literal alone, it would end
  // after "a".
  EXPECT_FALSE(kx::IsValidItemName(std::string_view("a\0b", 3), P));
}

}  // namespace
