// Interpreter discovery, in the original platform's path style with its
// examples, and natively.
#include <gtest/gtest.h>

#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "platform/win/ui_capture.h"
#include "project/package/interpreter_settings.h"
#include "tests/support/test_env.h"

namespace {

using namespace kx::project;
namespace reg = win::registry;
using win::Hive;

// Stands in for the machine during a search. The callbacks hold a pointer to this object, so it
// must outlive the search. They read the fields when called, so a test may change on_path between
// searches.
struct FakeSystem {
  std::optional<std::string> on_path;
  std::set<std::string> executables;
  int searches = 0;

  InterpreterSearch Search() {
    InterpreterSearch s;
    s.style = InterpreterSearch::Style::Windows;
    s.search_path = [this](const std::string& file) -> std::optional<std::string> {
      ++searches;
      EXPECT_EQ(file, "python.exe");
      return on_path;
    };
    s.is_executable = [this](const std::string& file) { return executables.count(file) > 0; };
    return s;
  }
};

// "(none)" tells a value that was never written from one stored as an empty string.
std::string Stored() { return reg::GetString(Hive::LocalMachine, kSettingsKey, "Interpreter").value_or("(none)"); }

void SetInstallPath(const std::string& version, const std::string& folder) {
  reg::SetValue(Hive::LocalMachine, std::string(kPythonCoreKey) + "\\" + version + "\\InstallPath", "", folder);
}

// A stored path wins without a check that the file exists. The count of 0 shows that the path was
// not even searched, though it had an answer ready.
TEST(InterpreterDiscovery, StoredPathIsReturnedUnchangedEvenWhenMissing) {
  reg::SetValue(Hive::LocalMachine, kSettingsKey, "Interpreter", std::string("C:\\Gone\\python.exe"));
  FakeSystem sys;
  sys.on_path = "C:\\Python23\\python.exe";
  EXPECT_EQ(GetInterpreterLocation(sys.Search()), u"C:\\Gone\\python.exe");
  EXPECT_EQ(sys.searches, 0);
}

// With on_path cleared, the second call can only get its answer from the registry, and the count
// stays at 1.
TEST(InterpreterDiscovery, FoundOnThePathIsStoredAndThenReadBack) {
  FakeSystem sys;
  sys.on_path = "C:\\Tools\\python.exe";
  EXPECT_EQ(GetInterpreterLocation(sys.Search()), u"C:\\Tools\\python.exe");
  EXPECT_EQ(Stored(), "C:\\Tools\\python.exe");
  sys.on_path.reset();
  EXPECT_EQ(GetInterpreterLocation(sys.Search()), u"C:\\Tools\\python.exe");
  EXPECT_EQ(sys.searches, 1);
}

// Two digits run together are taken as major and minor, so "2031" gives 2.0 just as "20" does.
// With dots, what follows the second number is dropped.
TEST(InterpreterDiscovery, DistributionVersionDigest) {
  struct Case {
    const char16_t* current;
    const char16_t* version;
  } cases[] = {{u"2.2.3-230", u"2.2"}, {u"2031", u"2.0"}, {u"2.3", u"2.3"}, {u"20", u"2.0"}, {u"", u""}};
  for (const auto& c : cases) EXPECT_EQ(DistributionVersionOf(c.current), c.version) << win::Utf16ToUtf8(c.current);

  EXPECT_EQ(GetDistributionVersion(), u"") << "no distribution key";
  reg::SetValue(Hive::LocalMachine, kDistributionKey, "CurrentVersion", std::string("2.2.3-230"));
  EXPECT_EQ(GetDistributionVersion(), u"2.2");
}

// "2.2.3-230" leads to the key for 2.2. No separator is added, so the folder must bring its own
// backslash. The result is stored although the fake system knows no executables, unlike the
// installed versions tested below.
TEST(InterpreterDiscovery, DistributionInstallPathGetsTheFileNameAppendedDirectly) {
  reg::SetValue(Hive::LocalMachine, kDistributionKey, "CurrentVersion", std::string("2.2.3-230"));
  SetInstallPath("2.2", "C:\\Python22\\");
  FakeSystem sys;
  EXPECT_EQ(GetInterpreterLocation(sys.Search()), u"C:\\Python22\\python.exe");
  EXPECT_EQ(Stored(), "C:\\Python22\\python.exe");
}

TEST(InterpreterDiscovery, InstalledVersionsWithAndWithoutTrailingBackslash) {
  for (const char* folder : {"C:\\Python23\\", "C:\\Python23"}) {
    // The first round stores its result, which the second would otherwise get back without looking
    // at its own folder.
    reg::DeleteTree(Hive::LocalMachine, "SOFTWARE");
    SetInstallPath("2.3", folder);
    FakeSystem sys;
    sys.executables = {"C:\\Python23\\python.exe"};
    EXPECT_EQ(GetInterpreterLocation(sys.Search()), u"C:\\Python23\\python.exe") << folder;
    EXPECT_EQ(Stored(), "C:\\Python23\\python.exe");
  }
}

// No executable is registered in the fake system, so the path is only a guess: it is handed out
// but not kept, and a later call can search again.
TEST(InterpreterDiscovery, InstalledVersionThatIsNoExecutableIsReturnedButNotStored) {
  SetInstallPath("2.3", "C:\\Python23");
  FakeSystem sys;
  EXPECT_EQ(GetInterpreterLocation(sys.Search()), u"C:\\Python23\\python.exe");
  EXPECT_EQ(Stored(), "(none)");
}

TEST(InterpreterDiscovery, NothingFoundStoresEmptyAndSearchesAgainNextTime) {
  FakeSystem sys;
  EXPECT_EQ(GetInterpreterLocation(sys.Search()), u"");
  EXPECT_EQ(Stored(), "");
  // The empty string stored by the first call does not count as a stored path, so the interpreter
  // that appears now is found.
  sys.on_path = "C:\\Later\\python.exe";
  EXPECT_EQ(GetInterpreterLocation(sys.Search()), u"C:\\Later\\python.exe");
}

// A stored value of 260 characters is treated as absent rather than cut short, and discovery goes
// on to the path.
TEST(InterpreterDiscovery, ValuesTooLongForTheBufferAreNotRead) {
  reg::SetValue(Hive::LocalMachine, kSettingsKey, "Interpreter", std::string(260, 'x'));
  FakeSystem sys;
  sys.on_path = "C:\\Tools\\python.exe";
  EXPECT_EQ(GetInterpreterLocation(sys.Search()), u"C:\\Tools\\python.exe");
}

TEST(InterpreterDiscovery, NativeSearchFindsPython3OnPath) {
  auto dir = kxtest::MakeTempDir("bin");
  kxtest::WriteFile(dir / "python3", "#!/bin/sh\n");
  // The search looks for something it can run, so the script needs its execute permission.
  std::filesystem::permissions(dir / "python3", std::filesystem::perms::owner_all);
  // Copied into a string, because setenv may invalidate the pointer getenv returned. PATH is put
  // back right after each call, before the result is checked.
  std::string old = std::getenv("PATH");
  ::setenv("PATH", dir.c_str(), 1);
  auto found = GetInterpreterLocation();
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(win::Utf16ToUtf8(found), (dir / "python3").string());

  // Installed versions use the native separator and name.
  reg::DeleteTree(Hive::LocalMachine, "SOFTWARE");
  // With PATH pointing nowhere useful, the second hit has to come from this InstallPath. The
  // folder has no trailing separator, so discovery must add one.
  SetInstallPath("3.11", dir.string());
  ::setenv("PATH", "/nonexistent", 1);
  found = GetInterpreterLocation();
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(win::Utf16ToUtf8(found), (dir / "python3").string());
}

}  // namespace
