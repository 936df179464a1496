// The symbol, property and clipboard commands of kestrix, each a separate process
// as a person runs them, with the components registered in the test's home.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>

#include "project/project_fixture.h"

// Passed to posix_spawn so that the child runs with the same environment as the test process.
extern char** environ;

namespace projtest {
namespace {

struct Result {
  // Stays -1 when the process could not be started, a value no finished child can give.
  int exit_code = -1;
  std::string out, err;
};

class ProjectToolsCli : public ::testing::Test {
 protected:
  // The folder must exist before the first Run, which makes it the child's working directory.
  // Registration is repeated for each test, and its failure keeps the test body from running.
  void SetUp() override {
    dir_ = kxtest::MakeTempDir("pauto-cli");
    ASSERT_EQ(Run({"register"}).exit_code, 0);
  }
  // kestrix with the arguments, run in the test's folder.
  Result Run(const std::vector<std::string>& args) {
    // Each run writes its output to a new folder, apart from the project files. Using files in
    // place of pipes means a child with much output cannot block while the test waits for it.
    auto io = kxtest::MakeTempDir("run");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The change of folder happens in the child only, so relative names such as A.pythonproj work
    // there and the test process stays where it was.
    posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
    std::vector<std::string> all = {(kxtest::BinDir() / "kestrix").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of the full list, so that list must be complete before
    // this loop: a later insert could move the strings and leave the pointers stale.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Result r;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal is reported as a shell does it, 128 plus the signal number; signal
    // 11 gives 139.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = kxtest::ReadFile(io / "out");
    r.err = kxtest::ReadFile(io / "err");
    return r;
  }
  fs::path dir_;
};

TEST_F(ProjectToolsCli, SymbolsPropsAndACutPastedIntoAnotherProject) {
  kxtest::WriteFile(dir_ / "a.py", "class Foo:\n    def bar(self):\n        pass\n\ndef top():\n    pass\n");
  kxtest::WriteFile(dir_ / "bad.py", "def broken(:\n");
  ASSERT_EQ(Run({"project", "new", "A.pythonproj"}).exit_code, 0);
  ASSERT_EQ(Run({"project", "new", "B.pythonproj"}).exit_code, 0);
  ASSERT_EQ(Run({"project", "add", "A.pythonproj", "a.py", "bad.py"}).exit_code, 0);

  // A file that does not parse is no failure of the command: it is still listed, with nothing
  // under it, and the reason goes to the error output.
  auto symbols = Run({"symbols", "A.pythonproj"});
  EXPECT_EQ(symbols.exit_code, 0) << symbols.err;
  EXPECT_EQ(symbols.out,
            "project A\n  file a\n    class Foo  (line 1)\n      method bar  (line 2)\n    function top  (line 5)\n"
            "  file bad\n");
  EXPECT_THAT(symbols.err, ::testing::HasSubstr("bad: no symbols"));

  auto props = Run({"project", "props", "A.pythonproj", "a.py"});
  EXPECT_EQ(props.exit_code, 0) << props.err;
  EXPECT_THAT(props.out, ::testing::HasSubstr("File name of the file"));
  // The six lines of a.py have 11, 19, 13, 1, 11 and 9 bytes with their line ends, 64 together.
  EXPECT_THAT(props.out, ::testing::HasSubstr("Size          64"));

  // Cut and paste run in separate processes, so the cut must be remembered outside both, and the
  // paste has to take the entry out of A's project file as well.
  ASSERT_EQ(Run({"project", "cut", "A.pythonproj", "a.py"}).exit_code, 0);
  auto paste = Run({"project", "paste", "B.pythonproj"});
  EXPECT_EQ(paste.exit_code, 0) << paste.err;
  EXPECT_THAT(Run({"project", "show", "B.pythonproj"}).out, ::testing::HasSubstr("a.py"));
  EXPECT_THAT(Run({"project", "show", "A.pythonproj"}).out, ::testing::Not(::testing::HasSubstr("a.py")));
  // Only the projects' entries move; the file stays where it is on disk. The cut is used up by the
  // first paste, so the second finds nothing.
  EXPECT_TRUE(fs::exists(dir_ / "a.py"));
  auto again = Run({"project", "paste", "B.pythonproj"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_THAT(again.err, ::testing::HasSubstr("clipboard holds no files"));

  // The file came into B by the paste, so dropping it there is a duplicate and is refused.
  auto bad = Run({"project", "drop", "B.pythonproj", "a.py"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_THAT(bad.err, ::testing::HasSubstr("already in the project"));
}

TEST_F(ProjectToolsCli, EachFileThatDoesNotParseIsNamedWithItsOwnError) {
  kxtest::WriteFile(dir_ / "one.py", "def broken(:\n");
  kxtest::WriteFile(dir_ / "two.py", "x = 1\nclass (:\n");
  kxtest::WriteFile(dir_ / "ok.py", "def fine():\n    pass\n");
  ASSERT_EQ(Run({"project", "new", "A.pythonproj"}).exit_code, 0);
  // The good file stands between the two broken ones, so an error in the first must not stop the
  // reading of those after it.
  ASSERT_EQ(Run({"project", "add", "A.pythonproj", "one.py", "ok.py", "two.py"}).exit_code, 0);
  for (const char* format : {"", "--json"}) {
    std::vector<std::string> args = {"symbols", "A.pythonproj"};
    // The empty format stands for the run without a flag; an empty argument would not be the same
    // thing.
    if (*format) args.push_back(format);
    auto symbols = Run(args);
    EXPECT_EQ(symbols.exit_code, 0) << symbols.err;
    EXPECT_THAT(symbols.out, ::testing::HasSubstr("fine"));
    // The pattern may not cross a line end, so the name, the path and the line number must all
    // belong to one message.
    EXPECT_THAT(symbols.err, ::testing::ContainsRegex("one: no symbols: [^\n]*one\\.py, line 1"));
    EXPECT_THAT(symbols.err, ::testing::ContainsRegex("two: no symbols: [^\n]*two\\.py, line 2"));
  }
}

TEST_F(ProjectToolsCli, AMacroListsAddsSetsAndSavesThroughTheProjectsObject) {
  ASSERT_EQ(Run({"project", "new", "M.pythonproj"}).exit_code, 0);
  kxtest::WriteFile(dir_ / "new.py", "");
  // The script adds the file given as its argument, changes a setting and saves under the
  // project's own name. It masks the error code to 32 bits because the number may be negative in
  // Python; 0x80070057 is the bad-argument code that an index past the end gives.
  kxtest::WriteFile(dir_ / "m.py",
                    "import sys\n"
                    "p = projects.Item(1)\n"
                    "print(projects.Count, p.Name, p.ProjectItems.Count)\n"
                    "item = p.ProjectItems.AddFromFile(sys.argv[1])\n"
                    "print(item.FileNames(1) == sys.argv[1], [i.Name for i in p.ProjectItems])\n"
                    "cfg = p.Properties.Item('ProjectConfig').Value\n"
                    "cfg.ScriptArguments = '-v'\n"
                    "try:\n"
                    "    projects.Item(5)\n"
                    "except AutomationError as e:\n"
                    "    print('refused', e.hresult & 0xFFFFFFFF == 0x80070057)\n"
                    "p.SaveAs(p.Name + '.pythonproj')\n"
                    "sys.exit(3)\n");
  auto r = Run({"macro", "--project", "M.pythonproj", "m.py", (dir_ / "new.py").string()});
  // The script ends with sys.exit(3), and that number must come through as the exit code of the
  // command.
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out, "1 M 0\nTrue ['new.py']\nrefused True\n");
  // A new process reads the project from disk, so the file and the setting appear only if the
  // script's SaveAs wrote them.
  auto show = Run({"project", "show", "M.pythonproj"}).out;
  EXPECT_THAT(show, ::testing::HasSubstr("new.py"));
  EXPECT_THAT(show, ::testing::HasSubstr("ScriptArguments = -v"));
}

}  // namespace
}  // namespace projtest
