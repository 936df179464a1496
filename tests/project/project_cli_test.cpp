// `kestrix project` end to end: each command drives the project through its
// contracts and writes nothing when it fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_env.h"

// Runs the built kestrix program as a child process for each command and judges it by exit code,
// captured output and the files it leaves. Because each command is a new process, a value that a
// later command shows must have been saved by an earlier one. The fixture registers the package
// before each test and sets up a fresh folder with a project path in it. The tests expect exit
// code 0 for success, 1 for a command that failed and 2 for a command that doesn't exist.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  // Stays -1 when the process could not be started, a value no finished child can give.
  int code = -1;
  std::string out, err;
};

// Starts the program with the given arguments, waits for it to end and returns its exit code and
// both output streams. A new folder for each call keeps one run's output apart from another's.
Result Kestrix(const std::vector<std::string>& args) {
  auto dir = kxtest::MakeTempDir("run");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Input comes from the null device, so a command that tries to read meets the end of input and
  // does not hang the test.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Output goes to files and not to pipes, so a child that writes a lot can't block on a full pipe
  // while the parent waits for it.
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string exe = (kxtest::BinDir() / "kestrix").string();
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of the list, so the list must be complete before this loop
  // and stay unchanged until the child is started.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Result r;
  // posix_spawn returns an error number directly, so anything other than 0 means there is no child
  // to wait for.
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal is reported as 128 plus the signal number, as shells do: signal 9
  // gives 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = kxtest::ReadFile(dir / "out");
  r.err = kxtest::ReadFile(dir / "err");
  return r;
}

class ProjectCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // An assertion that fails here keeps the test body from running, so no test goes on without a
    // registered package.
    ASSERT_EQ(Kestrix({"register"}).code, 0);
    dir_ = kxtest::MakeTempDir("cli");
    file_ = (dir_ / "App.pythonproj").string();
  }
  fs::path dir_;
  std::string file_;
};

TEST_F(ProjectCli, ConsoleTemplateShowSetAndGet) {
  auto r = Kestrix({"project", "new", file_, "--template", "console"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "main.py"));
  r = Kestrix({"project", "show", file_, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["files"].size(), 1u);
  EXPECT_EQ(j["files"][0]["stored"], "main.py");
  EXPECT_EQ(j["files"][0]["full"], (dir_ / "main.py").string());
  EXPECT_EQ(j["configurations"][0]["name"], "Debug");
  EXPECT_EQ(j["configurations"][0]["settings"]["CommandLine"], "main.py");
  EXPECT_EQ(j["attributes"]["Version"], "1.2.1");

  // ScriptArguments has a value that begins with a dash and contains a space. It sits after the
  // equals sign in one argument, so it must not be taken for an option.
  r = Kestrix({"project", "set", file_, "--config", "Release", "RunInShell=true", "ScriptArguments=-v x"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Kestrix({"project", "get", file_, "--config", "Release", "RunInShell"}).out, "true\n");
  // Without a configuration name the answer is still false, so the change went to Release and did
  // not spread.
  EXPECT_EQ(Kestrix({"project", "get", file_, "RunInShell"}).out, "false\n");
  EXPECT_EQ(Kestrix({"project", "get", file_, "--config", "Release", "ScriptArguments"}).out, "-v x\n");

  r = Kestrix({"project", "config", file_, "add", "Test", "--from", "Debug"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Kestrix({"project", "config", file_, "list", "--json"});
  // The new configuration comes last. Both sides are parsed, so spacing in the output doesn't
  // matter.
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse(R"(["Debug","Release","Test"])"));
}

TEST_F(ProjectCli, FailingCommandsSayWhyAndWriteNothing) {
  ASSERT_EQ(Kestrix({"project", "new", file_}).code, 0);
  std::string before = kxtest::ReadFile(file_);
  // The first case puts a valid change before a bad one: the valid part must not be saved either.
  // Adding "debug" fails because it differs from the existing Debug only by case.
  struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"project", "set", file_, "RunInShell=true", "Bogus=1"}, "Bogus: no such property"},
      {{"project", "set", file_, "RunInShell=maybe"}, "wrong type"},
      {{"project", "set", file_, "--config", "Nope", "Verbose=true"}, "no configuration named 'Nope'"},
      {{"project", "add", file_, (dir_ / "missing.py").string()}, "no such file"},
      {{"project", "remove", file_, (dir_ / "missing.py").string()}, "is not in the project"},
      {{"project", "config", file_, "add", "debug"}, "cannot add configuration"},
      {{"project", "config", file_, "delete", "Nope"}, "no configuration named"},
  };
  for (auto& c : cases) {
    auto r = Kestrix(c.args);
    EXPECT_EQ(r.code, 1) << c.args.back();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Comparing the whole file shows that the failed command changed nothing, not even the
    // formatting.
    EXPECT_EQ(kxtest::ReadFile(file_), before) << c.args.back();
  }
  EXPECT_EQ(Kestrix({"project", "frobnicate", file_}).code, 2);
  EXPECT_EQ(Kestrix({"project", "new", file_}).code, 1);  // never over an existing file

  kxtest::WriteFile(dir_ / "Bad.pythonproj", "not a project");
  auto r = Kestrix({"project", "show", (dir_ / "Bad.pythonproj").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Invalid Project File Format"), std::string::npos) << r.err;
  EXPECT_EQ(kxtest::ReadFile(dir_ / "Bad.pythonproj"), "not a project");
}

TEST_F(ProjectCli, AddRenameRemoveKeepTheFileList) {
  ASSERT_EQ(Kestrix({"project", "new", file_}).code, 0);
  // The files have to exist first, because add refuses a path with no file behind it.
  kxtest::WriteFile(dir_ / "a.py", "");
  kxtest::WriteFile(dir_ / "b.py", "");
  ASSERT_EQ(Kestrix({"project", "add", file_, (dir_ / "a.py").string(), (dir_ / "b.py").string()}).code, 0);
  auto r = Kestrix({"project", "rename", file_, (dir_ / "a.py").string(), "z.py"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Kestrix({"project", "remove", file_, (dir_ / "b.py").string()}).code, 0);
  auto j = nlohmann::json::parse(Kestrix({"project", "show", file_, "--json"}).out);
  ASSERT_EQ(j["files"].size(), 1u);
  EXPECT_EQ(j["files"][0]["stored"], "z.py");
  // Remove takes the entry off the project's list and leaves the file itself on disk.
  EXPECT_TRUE(fs::exists(dir_ / "b.py"));
}

}  // namespace
