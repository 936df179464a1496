// The kestrix executable: help and version, `reg` against a private KESTRIX_HOME,
// and `register` / `unregister` over a small installation tree.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gmock/gmock.h>

#include "platform/win/registry.h"
#include "tests/support/test_env.h"

// POSIX leaves this declaration to the program. Handing it to posix_spawn is what passes
// KESTRIX_HOME on to the child.
extern char** environ;

namespace reg = win::registry;
using win::Hive;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Result {
  // Stays -1 when the program could not be started, a value that neither an exit code nor a signal
  // can produce below.
  int code = -1;
  std::string out, err;
};

// Runs the program with KESTRIX_HOME inherited from this test process.
Result RunProgram(const std::filesystem::path& exe, const std::vector<std::string>& args,
                  const std::string& input = {}) {
  auto dir = kxtest::MakeTempDir("run");
  // Written even when the input is empty, so a command that asks a question reads end of file at
  // once instead of waiting on the terminal. Using files for all three streams also means the
  // child cannot block on a full pipe while the parent waits for it.
  kxtest::WriteFile(dir / "in", input);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (dir / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {exe.string()};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of all, so that vector must be complete first; growing it
  // later could move them. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal is reported as shells do it: signal 9 gives 128 + 9 = 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read only after waitpid, when the child has ended and its output is complete.
  r.out = kxtest::ReadFile(dir / "out");
  r.err = kxtest::ReadFile(dir / "err");
  return r;
}

// Runs the built program in place, whereas KestrixRegister::Run starts the copy inside its own
// prefix.
Result Kestrix(const std::vector<std::string>& args, const std::string& input = {}) {
  return RunProgram(kxtest::BinDir() / "kestrix", args, input);
}

constexpr const char* kMissing = "ERROR: The system was unable to find the specified registry key or value.\n";

TEST(KestrixCli, HelpVersionAndUnknownCommands) {
  auto help = Kestrix({"--help"});
  EXPECT_EQ(help.code, 0);
  // The spaces around each name matter: "  reg " is not found in "  register ", and "  register "
  // is not found in "  unregister ".
  for (auto name : {"reg ", "register ", "unregister ", "help "}) EXPECT_THAT(help.out, HasSubstr("  " + std::string(name)));
  EXPECT_EQ(Kestrix({"-h"}).out, help.out);

  auto version = Kestrix({"--version"});
  EXPECT_EQ(version.code, 0);
  // MatchesRegex has to match the whole output, so text before or after the version line fails the
  // test.
  EXPECT_THAT(version.out, ::testing::MatchesRegex("kestrix [0-9]+\\.[0-9]+\\.[0-9]+\n"));

  auto reg_help = Kestrix({"help", "reg"});
  EXPECT_EQ(reg_help.code, 0);
  EXPECT_THAT(reg_help.out, HasSubstr("kestrix reg query KEY"));
  EXPECT_EQ(Kestrix({"reg", "--help"}).out, reg_help.out);

  // The empty list runs the program with no arguments. Usage mistakes at this level exit with 2
  // and write only to stderr, while the failing reg commands in the tests below exit with 1.
  for (auto args : std::vector<std::vector<std::string>>{{"frobnicate"}, {"help", "frobnicate"}, {}}) {
    auto r = Kestrix(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, args.empty() ? HasSubstr("Usage: kestrix") : HasSubstr("unknown command 'frobnicate'"));
  }
}

// The steps share one registry and build on each other: values added first are queried, then
// overwritten, then deleted. Moving a step changes what the later ones should find.
TEST(KestrixCli, RegAddQueryDelete) {
  auto fresh = Kestrix({"reg", "query", "HKCR"});  // hives exist before anything is written
  EXPECT_EQ(fresh.code, 0) << fresh.err;
  EXPECT_EQ(fresh.out, "\nHKEY_CLASSES_ROOT\n\n");

  auto add = Kestrix({"reg", "add", "HKLM\\Software\\Mavrel\\Kestrix", "/v", "RemotePort", "/t", "REG_DWORD", "/d", "9000"});
  EXPECT_EQ(add.code, 0) << add.err;
  EXPECT_EQ(add.out, "The operation completed successfully.\n");
  // Read through the registry library in this process, which shows that the child's write reached
  // the same KESTRIX_HOME and is understood by both.
  EXPECT_EQ(reg::GetNumber(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "RemotePort"), 9000u);

  // Options may start with a dash as well as a slash, and without a type the value becomes REG_SZ,
  // as the query below shows. The space in the data checks that one argument stays one value.
  EXPECT_EQ(Kestrix({"reg", "add", "HKLM\\Software\\Mavrel\\Kestrix", "-v", "Path", "-d", "/opt/py 3"}).code, 0);
  EXPECT_EQ(Kestrix({"reg", "add", "HKLM\\Software\\Mavrel\\Kestrix", "/ve", "/d", "Kestrix"}).code, 0);
  EXPECT_EQ(Kestrix({"reg", "add", "HKLM\\Software\\Mavrel\\Kestrix\\Empty"}).code, 0);

  // Keys are found whatever their case. The heading repeats the spelling of the request, while the
  // subkey Empty and the value names keep their stored spelling. The number 9000 is shown in
  // hexadecimal: 0x2328 is 8192 + 768 + 32 + 8.
  auto query = Kestrix({"reg", "query", "hklm\\software\\mavrel\\kestrix"});
  EXPECT_EQ(query.code, 0);
  EXPECT_EQ(query.out,
            "\nHKEY_LOCAL_MACHINE\\software\\mavrel\\kestrix\n"
            "    RemotePort    REG_DWORD    0x2328\n"
            "    Path    REG_SZ    /opt/py 3\n"
            "    (Default)    REG_SZ    Kestrix\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\software\\mavrel\\kestrix\\Empty\n"
            "\n");

  // The value name is matched without regard to case too, but printed as stored. Asking for one
  // value also leaves out the subkeys.
  auto one = Kestrix({"reg", "query", "HKLM\\Software\\Mavrel\\Kestrix", "/v", "REMOTEPORT"});
  EXPECT_EQ(one.code, 0);
  EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\Software\\Mavrel\\Kestrix\n    RemotePort    REG_DWORD    0x2328\n\n");

  auto search = Kestrix({"reg", "query", "HKLM\\Software", "/s", "/v", "Path"});
  EXPECT_EQ(search.code, 0);
  EXPECT_THAT(search.out, HasSubstr("HKEY_LOCAL_MACHINE\\Software\\Mavrel\\Kestrix\n    Path    REG_SZ    /opt/py 3\n"));
  EXPECT_THAT(search.out, HasSubstr("End of search: 1 match(es) found.\n"));

  // Without a value name, the recursive query lists keys that hold no values as well, such as
  // Empty.
  auto all = Kestrix({"reg", "query", "HKLM", "/s"});
  EXPECT_THAT(all.out, HasSubstr("\nHKEY_LOCAL_MACHINE\\Software\\Mavrel\\Kestrix\\Empty\n"));

  // Existing value: asks first; "no" (or no answer) cancels, /f overwrites.
  auto asked = Kestrix({"reg", "add", "HKLM\\Software\\Mavrel\\Kestrix", "/v", "Path", "/d", "new"}, "no\n");
  // A declined question counts as failure, and the next check but one makes sure the old data
  // survived.
  EXPECT_EQ(asked.code, 1);
  EXPECT_THAT(asked.out, HasSubstr("Value Path exists, overwrite"));
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "Path"), "/opt/py 3");
  EXPECT_EQ(Kestrix({"reg", "add", "HKLM\\Software\\Mavrel\\Kestrix", "/v", "Path", "/d", "new"}, "yes\n").code, 0);
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "Path"), "new");

  EXPECT_EQ(Kestrix({"reg", "delete", "HKLM\\Software\\Mavrel\\Kestrix", "/v", "Path", "/f"}).code, 0);
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "Path"), std::nullopt);
  EXPECT_EQ(Kestrix({"reg", "delete", "HKLM\\Software\\Mavrel\\Kestrix", "/ve", "/f"}).code, 0);
  // With no value name, GetString reads the key's default value, the one that /ve removed.
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel\\Kestrix"), std::nullopt);
  // RemotePort is the only value left by now. Removing all values must keep the key's subkeys,
  // which is why Empty is looked for afterwards.
  EXPECT_EQ(Kestrix({"reg", "delete", "HKLM\\Software\\Mavrel\\Kestrix", "/va", "/f"}).code, 0);
  EXPECT_TRUE(reg::Values(Hive::LocalMachine, "Software\\Mavrel\\Kestrix").empty());
  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, "Software\\Mavrel\\Kestrix\\Empty"));

  auto declined = Kestrix({"reg", "delete", "HKLM\\Software\\Mavrel"}, "n\n");
  EXPECT_EQ(declined.code, 1);
  EXPECT_THAT(declined.out, HasSubstr("Permanently delete the registry key HKEY_LOCAL_MACHINE\\Software\\Mavrel"));
  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, "Software\\Mavrel"));
  // A single "y" is enough. Mavrel still contains Kestrix and Empty, so this delete has to work on
  // a key with subkeys.
  EXPECT_EQ(Kestrix({"reg", "delete", "HKLM\\Software\\Mavrel"}, "y\n").code, 0);
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, "Software\\Mavrel"));
}

TEST(KestrixCli, RegErrors) {
  // Gives the key one named value, so the cases that ask for Missing or the default value fail for
  // want of the value and not of the key. It must come before the file is read into before.
  reg::SetValue(Hive::CurrentUser, "Software\\K", "V", std::string("x"));
  struct Case {
    std::vector<std::string> args;
    std::string err;  // start of stderr
  };
  // The two REG_DWORD cases mark the limits of the number parser: "12z" has trailing text, and
  // 4294967296 is one more than the largest 32-bit value. The deletes carry /f so that no question
  // gets in the way of the error.
  const Case cases[] = {
      {{"reg", "query", "HKCU\\Software\\Missing"}, kMissing},
      {{"reg", "query", "HKCU\\Software\\K", "/v", "Missing"}, kMissing},
      {{"reg", "query", "HKCU\\Software\\K", "/ve"}, kMissing},
      {{"reg", "query", "HKCU\\Software", "/s", "/v", "Missing"}, kMissing},
      {{"reg", "delete", "HKCU\\Software\\Missing", "/f"}, kMissing},
      {{"reg", "delete", "HKCU\\Software\\K", "/v", "Missing", "/f"}, kMissing},
      {{"reg", "delete", "HKCU", "/f"}, "ERROR: Invalid key name."},
      {{"reg", "query", "HKXX\\Software"}, "ERROR: Invalid key name."},
      {{"reg", "query", "\\\\server\\HKLM\\Software"}, "ERROR: Remote registry access is not supported."},
      {{"reg", "query"}, "ERROR: Invalid syntax."},
      {{"reg", "frob", "HKCU"}, "ERROR: Invalid syntax."},
      {{"reg", "query", "HKCU", "/v"}, "ERROR: Invalid syntax."},
      {{"reg", "query", "HKCU", "/v", "a", "/ve"}, "ERROR: Invalid syntax."},
      {{"reg", "query", "HKCU", "/x"}, "ERROR: Invalid syntax."},
      {{"reg", "add", "HKCU\\A", "/v", "n", "/t", "REG_DWORD", "/d", "12z"}, "ERROR: Invalid syntax."},
      {{"reg", "add", "HKCU\\A", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"}, "ERROR: Invalid syntax."},
      {{"reg", "add", "HKCU\\A", "/v", "n", "/t", "REG_BINARY", "/d", "00"}, "ERROR: Unsupported value type REG_BINARY"},
  };
  // Comparing the whole file afterwards shows that a refused command left no trace, for instance
  // no empty key A from the rejected adds.
  const std::string before = kxtest::ReadFile(win::RegistryFile());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = Kestrix(c.args);
    EXPECT_EQ(r.code, 1);
    // Only the start is compared, so an expected text may leave out the rest of the message. The
    // kMissing text includes its line end and so covers the full line.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
  EXPECT_EQ(kxtest::ReadFile(win::RegistryFile()), before);

  // A damaged registry file: the message names it, and it is left as it was.
  const std::string damaged = "[HKEY_CURRENT_USER]\n\"v\"=\"no end\n";
  kxtest::WriteFile(win::RegistryFile(), damaged);
  // Covers a read, a forced write and a registration. The write matters most: saving after a
  // failed load would replace contents the program could not read.
  for (auto args : std::vector<std::vector<std::string>>{
           {"reg", "query", "HKCU"}, {"reg", "add", "HKCU\\X", "/v", "a", "/d", "b", "/f"}, {"register"}}) {
    auto r = Kestrix(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr(win::RegistryFile().string() + " is damaged at line 2"));
  }
  EXPECT_EQ(kxtest::ReadFile(win::RegistryFile()), damaged);
}

// A copy of the installation layout: kestrix in bin/, its libraries in lib/, and
// stand-in components under the names that `register` looks for.
class KestrixRegister : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = kxtest::MakeTempDir("prefix");
    std::filesystem::create_directories(prefix_ / "bin");
    std::filesystem::create_directories(prefix_ / "lib");
    // Copied rather than linked, so that the running program's own path lies inside the prefix;
    // the tests expect register to look for components there.
    std::filesystem::copy_file(kxtest::BinDir() / "kestrix", prefix_ / "bin" / "kestrix");
    // These names are kept out of lib so that each test decides which components exist. The other
    // shared libraries are linked in, to be found beside the copied program.
    const std::set<std::string> components = {"libkxrequester.so", "libkxstyle.so", "libkxlangsvc.so",
                                              "libkxproject.so", "libkxshellctl.so", "libkxautomation.so"};
    for (auto& e : std::filesystem::directory_iterator(kxtest::LibDir()))
      if (e.path().extension() == ".so" && !components.count(e.path().filename().string()))
        std::filesystem::create_symlink(e.path(), prefix_ / "lib" / e.path().filename());
  }

  Result Run(const std::string& command) { return RunProgram(prefix_ / "bin" / "kestrix", {command}); }

  std::filesystem::path prefix_;
};

// Must stay equal to the class key in the script of fake_component.cpp, since the tests look for
// what that script writes.
constexpr const char* kFakeClsid = "CLSID\\{0F0F0F0F-1111-2222-3333-444455556666}";

TEST_F(KestrixRegister, RegistersAndUnregistersEveryComponent) {
  // Finding nothing to register is reported but is not a failure.
  auto none = Run("register");
  EXPECT_EQ(none.code, 0);
  EXPECT_THAT(none.out, HasSubstr("No components found under " + prefix_.string()));

  std::filesystem::copy_file(KX_FAKE_OK, prefix_ / "lib" / "libkxrequester.so");
  // An executable component registers through its switch; this one records it with kestrix itself.
  kxtest::WriteFile(prefix_ / "bin" / "kxdebughost",
                    "#!/bin/sh\n"
                    "k=\"$(dirname \"$0\")/kestrix\"\n"
                    "case \"$1\" in\n"
                    "  /RegServer) exec \"$k\" reg add 'HKLM\\Software\\FakeHost' /v Registered /d yes /f ;;\n"
                    "  /UnregServer) exec \"$k\" reg delete 'HKLM\\Software\\FakeHost' /f ;;\n"
                    "esac\n"
                    "exit 3\n");
  // The script needs the execute bit to be started. Its final exit 3 is reached only for other
  // switches, because a successful exec replaces the shell and the exit code is then that of
  // kestrix.
  std::filesystem::permissions(prefix_ / "bin" / "kxdebughost", std::filesystem::perms::owner_all);

  auto r = Run("register");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Registered " + (prefix_ / "lib" / "libkxrequester.so").string() + "\n"));
  EXPECT_THAT(r.out, HasSubstr("Registered " + (prefix_ / "bin" / "kxdebughost").string() + "\n"));
  EXPECT_THAT(r.out, HasSubstr("2 component(s) registered, 0 failed"));
  // The fake component finds its own path with dladdr and fills it in for %MODULE%, so the value
  // must name the copy in the prefix and not the file it was copied from.
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, std::string(kFakeClsid) + "\\InprocServer32"),
            (prefix_ / "lib" / "libkxrequester.so").string());
  // Written by a kestrix started from the script, so KESTRIX_HOME has to pass through register to
  // the component, and neither process may lose the other's entries.
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\FakeHost", "Registered"), "yes");

  // Relies on the entries made by the register run above; both the library and the script must
  // remove their own.
  auto u = Run("unregister");
  EXPECT_EQ(u.code, 0) << u.out << u.err;
  EXPECT_THAT(u.out, HasSubstr("2 component(s) unregistered, 0 failed"));
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, kFakeClsid));
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, "Software\\FakeHost"));
}

// One working component stands beside three that fail in different ways: an error result, a file
// that cannot be loaded and a non-zero exit. Every one must be tried and counted, and the failures
// make the exit code 1.
TEST_F(KestrixRegister, ReportsEachFailureAndExitsNonZero) {
  std::filesystem::copy_file(KX_FAKE_OK, prefix_ / "lib" / "libkxrequester.so");
  std::filesystem::copy_file(KX_FAKE_FAIL, prefix_ / "lib" / "libkxstyle.so");
  // Plain text under a component's name fails at loading, before DllRegisterServer could be
  // called.
  kxtest::WriteFile(prefix_ / "lib" / "libkxlangsvc.so", "not a library");
  kxtest::WriteFile(prefix_ / "bin" / "kxdebughost", "#!/bin/sh\nexit 4\n");
  std::filesystem::permissions(prefix_ / "bin" / "kxdebughost", std::filesystem::perms::owner_all);

  auto r = Run("register");
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.out, HasSubstr("Registered " + (prefix_ / "lib" / "libkxrequester.so").string()));
  // 0x80004005 is E_FAIL, the result that the fake component returns when it is built with
  // KX_FAKE_FAILS.
  EXPECT_THAT(r.out, HasSubstr("FAILED " + (prefix_ / "lib" / "libkxstyle.so").string() +
                               ": DllRegisterServer returned 0x80004005"));
  EXPECT_THAT(r.out, HasSubstr("FAILED " + (prefix_ / "lib" / "libkxlangsvc.so").string() + ": cannot load"));
  EXPECT_THAT(r.out, HasSubstr("FAILED " + (prefix_ / "bin" / "kxdebughost").string() +
                               ": /RegServer exited with code 4"));
  EXPECT_THAT(r.out, HasSubstr("1 component(s) registered, 3 failed"));
  // The working component was still registered.
  EXPECT_TRUE(reg::KeyExists(Hive::ClassesRoot, kFakeClsid));
}

}  // namespace
