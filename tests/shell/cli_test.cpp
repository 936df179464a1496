// `kestrix register`, `kestrix options` and `kestrix shell` on a fresh KESTRIX_HOME.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "platform/win/process.h"
#include "tests/support/test_env.h"

namespace {

using ::testing::HasSubstr;

struct Result {
  std::uint32_t code = 0;
  std::string out, err;
};

// Runs kestrix with `input` as its standard input (a file, not a terminal).
Result Kestrix(const std::vector<std::string>& args, const std::string& input = {}) {
  auto dir = kxtest::MakeTempDir("cli");
  kxtest::WriteFile(dir / "in", input);
  int in = ::open((dir / "in").c_str(), O_RDONLY);
  int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  win::ProcessOptions o;
  o.argv = {(kxtest::BinDir() / "kestrix").string()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.program = o.argv[0];
  o.std_in = win::StdStream::FromFd(in);
  o.std_out = win::StdStream::FromFd(out);
  o.std_err = win::StdStream::FromFd(err);
  auto p = win::Process::Start(o);
  p.Wait();
  ::close(in);
  ::close(out);
  ::close(err);
  return {p.ExitCode(), kxtest::ReadFile(dir / "out"), kxtest::ReadFile(dir / "err")};
}

TEST(KestrixShellCli, UnregisteredPackageSaysWhatToDo) {
  auto r = Kestrix({"shell"}, "print(1)\n");
  EXPECT_EQ(r.code, 1u);
  EXPECT_THAT(r.err, HasSubstr("kestrix register"));
}

TEST(KestrixShellCli, PipedStatementsRunAndTheExitCodeIsThePrograms) {
  ASSERT_EQ(Kestrix({"register"}).code, 0u);
  auto r = Kestrix({"shell"}, "print(6*7)\n");
  EXPECT_EQ(r.out, "42\n");
  EXPECT_EQ(r.code, 0u) << r.err;
  EXPECT_EQ(Kestrix({"shell"}, "raise SystemExit(5)\n").code, 5u);
}

TEST(KestrixOptionsCli, ShowsAndChangesThroughThePage) {
  ASSERT_EQ(Kestrix({"register"}).code, 0u);
  auto shown = Kestrix({"options"});
  EXPECT_EQ(shown.code, 0u) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("Listener port: 9000\n"));
  EXPECT_THAT(shown.out, HasSubstr("Interpreter: /"));

  auto missing = Kestrix({"options", "--interpreter", "/no/such/python3"});
  EXPECT_EQ(missing.code, 0u);
  EXPECT_THAT(missing.err, HasSubstr("'/no/such/python3' does not exist"));
  EXPECT_THAT(Kestrix({"options"}).out, HasSubstr("Interpreter: /no/such/python3\n"));

  // Without a registered distribution the page does not keep the port: said, not hidden.
  auto port = Kestrix({"options", "--listener-port=8123"});
  EXPECT_EQ(port.code, 1u);
  EXPECT_THAT(port.err, HasSubstr("--listener-port was not saved"));
  EXPECT_EQ(Kestrix({"options", "--listener-port", "http"}).code, 2u);
  EXPECT_EQ(Kestrix({"options", "--colour"}).code, 2u);
}

}  // namespace
