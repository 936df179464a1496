// The debug hand-over, with a debugger that records the target it is given: the
// record's fields, the debug host's arguments and the failures on the way.
#include <gmock/gmock.h>

#include "common/session_proof.h"
#include "common/text.h"
#include "platform/com/object.h"
#include "platform/vsip/debugger.h"
#include "platform/win/registry.h"
#include "platform/win/socket.h"
#include "platform/win/ui_capture.h"
#include "project/launch/launch_context.h"
#include "project/launch/output_monitor.h"
#include "tests/support/test_env.h"

namespace {

using kx::com::ComPtr;
using kx::launch::PythonConfig;
using ::testing::HasSubstr;

// SetUp stores the debug host's path under this key and the launch looks the program up there, as
// the failure cases show by deleting the value or the whole key.
constexpr char kHostKey[] = "AppID\\{C087113F-EDE3-4D0E-B4F4-9AD3A5FC9F59}";

// The least a configuration needs of its project: the folder is the only answer with content.
// ConfigProvider clears its out parameter before it refuses, so a caller never sees a stale
// pointer.
class Owner : public kx::launch::ConfigOwner {
 public:
  explicit Owner(std::u16string folder) : folder(std::move(folder)) {}
  void SetConfigDirty() override {}
  std::u16string ConfigProjectFolder() override { return folder; }
  HRESULT ConfigProvider(IVsProjectCfgProvider** p) override {
    *p = nullptr;
    return E_NOTIMPL;
  }
  std::u16string ConfigUiString(unsigned) override { return {}; }
  void ShownFiles(std::vector<std::u16string>*, std::vector<std::u16string>*) override {}
  std::u16string folder;
};

// Plain copies of one launch record, made while the call runs, because the strings in
// VsDebugTargetInfo belong to the caller and may be gone by the time a test looks.
struct Target {
  std::string exe, arguments, directory, environment;
  DWORD flags = 0, size = 0, operation = 0;
};

class RecordingDebugger final : public kx::com::Object<IVsDebugger, IServiceProvider> {
 public:
  // Records first and judges after, so a launch with an empty program still counts as one target
  // although it gets E_FAIL. A call with several records, or none, is refused unrecorded.
  HRESULT LaunchDebugTargets(ULONG n, VsDebugTargetInfo* t) override {
    if (n != 1) return E_INVALIDARG;
    auto text = [](BSTR b) { return kx::WideToAnsi(kx::com::OleStrView(b)); };
    targets.push_back({text(t->exe), text(t->arguments), text(t->currentDirectory), text(t->environment),
                       t->launchFlags, t->cbSize, t->launchOperation});
    return text(t->exe).empty() ? E_FAIL : S_OK;
  }
  // The recorder is also the site given to the launch: asked for the shell debugger it answers
  // with itself, so the launch ends up in LaunchDebugTargets above.
  HRESULT QueryService(REFGUID sid, REFIID riid, void** ppv) override {
    if (sid == SID_SVsShellDebugger) return QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  std::vector<Target> targets;
};

class DebugLaunchTest : public ::testing::Test {
 protected:
  // The failure test calls this again before each of its cases, so it must restore everything a
  // case can break: the registry value, the site and the interpreter. The debugger and the sink
  // are not renewed and keep what they recorded.
  void SetUp() override {
    dir_ = kxtest::MakeTempDir("debug");
    kxtest::WriteFile(dir_ / "main.py", "print(1)\n");
    owner_ = std::make_unique<Owner>(kx::AnsiToWide(dir_.string() + "/"));
    // The configuration gets a plain pointer to the owner. owner_ is declared before config_, so
    // at the end of a test it is destroyed after config_ has let go of its reference.
    config_ = kx::com::Make<PythonConfig>(owner_.get(), u"Debug", u"");
    config_->Settings().launchCmdLine = u"main.py";
    config_->Settings().listenerPort = 9000;
    // Nothing has to exist at this path, since the recorder only notes it and starts no process.
    win::registry::SetValue(win::Hive::ClassesRoot, kHostKey, "InprocServer32", std::string("/opt/kx/kxdebughost"));
    services_.site = debugger_.Get();
    services_.interpreter = [] { return std::u16string(u"/usr/bin/python3"); };
  }
  void TearDown() override { win::registry::DeleteTree(win::Hive::ClassesRoot, kHostKey); }
  // Keeps empty pieces and drops whatever follows the last line feed: "\nA\nB\n" gives "", "A" and
  // "B". Index 0 is therefore what stands before the first feed, and the working directory is at
  // index 1.
  std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<Owner> owner_;
  ComPtr<PythonConfig> config_;
  ComPtr<RecordingDebugger> debugger_ = kx::com::Make<RecordingDebugger>();
  kx::launch::LaunchServices services_;
  std::shared_ptr<win::CapturingUiSink> sink_ = std::make_shared<win::CapturingUiSink>();
  win::ScopedUiSink scoped_{sink_};
};

TEST_F(DebugLaunchTest, ACapturedDebugRunHandsTheHostItsTextWithTheRedirectionPortsAndTheKey) {
  win::Event stop = win::Event::Create(win::EventReset::Manual);
  kx::launch::OutputMonitor monitor(stop, nullptr);
  services_.monitor = &monitor;
  ASSERT_EQ(kx::launch::DebugLaunch(*config_, 0x10, services_), S_OK);
  ASSERT_EQ(debugger_->targets.size(), 1u) << (sink_->count() ? sink_->records()[0].text : "");
  const Target& t = debugger_->targets[0];
  EXPECT_EQ(t.exe, "/opt/kx/kxdebughost");
  EXPECT_EQ(t.directory, dir_.string() + "/");
  EXPECT_EQ(t.flags, 0x10u);
  EXPECT_EQ(t.size, sizeof(VsDebugTargetInfo));
  EXPECT_EQ(t.operation, DLO_CreateProcess);
  const auto tokens = Tokens(t.arguments);
  ASSERT_EQ(tokens.size(), 12u);
  EXPECT_EQ(tokens[1], dir_.string() + "/");
  EXPECT_EQ(tokens[4], "\"" + (dir_ / "main.py").string() + "\" ");
  // 8008 and 8001 unless something else holds them; then other four-digit ports.
  EXPECT_THAT(tokens[6], ::testing::MatchesRegex(" Redirectstdout [0-9]{4}"));
  EXPECT_EQ(tokens[7], " ");
  EXPECT_THAT(tokens[8], ::testing::MatchesRegex(" Redirectstderr [0-9]{4}"));
  EXPECT_EQ(tokens[9], "env");
  // The listener port set in SetUp, 9000, filled up with fourteen zeros to eighteen digits.
  EXPECT_EQ(tokens[11], "000000000000009000");
  // The key the monitor checks goes to the host through the environment, never the text.
  ASSERT_THAT(t.environment, ::testing::StartsWith(std::string(kx::kSessionKeyVariable) + "="));
  // Skips the variable's name and the equals sign, then takes the key's 64 characters. An empty
  // key would make the next check fail, since every text contains the empty string.
  const std::string key = t.environment.substr(std::strlen(kx::kSessionKeyVariable) + 1, 64);
  EXPECT_THAT(t.arguments, ::testing::Not(HasSubstr(key)));
  monitor.Stop();
}

// Where a captured run names its redirections this one has single blanks, so there are still
// twelve tokens and the later ones keep their indexes. The empty environment shows that no key is
// handed over either.
TEST_F(DebugLaunchTest, ADebugRunInItsOwnConsoleHasNoRedirectionAndNoMonitor) {
  config_->Settings().runInShell = true;
  config_->Settings().debugRemotely = true;
  ASSERT_EQ(kx::launch::DebugLaunch(*config_, 0, services_), S_OK);
  ASSERT_EQ(debugger_->targets.size(), 1u);
  const auto tokens = Tokens(debugger_->targets[0].arguments);
  ASSERT_EQ(tokens.size(), 12u);
  EXPECT_EQ(tokens[6], " ");
  EXPECT_EQ(tokens[7], " ");
  EXPECT_EQ(tokens[8], " ");
  EXPECT_EQ(tokens[9], "shell");
  EXPECT_EQ(tokens[10], "DebugRemote=1");
  EXPECT_EQ(debugger_->targets[0].environment, "");
}

TEST_F(DebugLaunchTest, FailuresOnTheWayToTheDebuggerAreReportedAndStartNothing) {
  // arrange breaks one thing in the freshly set up fixture, box is the exact text of the last
  // message, and targets tells how far the launch came: 1 if the debugger was asked, 0 if it gave
  // up before that.
  struct Case {
    std::function<void()> arrange;
    std::string box;
    std::size_t targets;
  };
  const Case cases[] = {
      // The host's path missing: the debugger is asked for an empty program, which fails.
      {[] { win::registry::DeleteValue(win::Hive::ClassesRoot, kHostKey, "InprocServer32"); },
       "Error: Failed to launch debug engine. Possibly missing executable.", 1},
      {[] { win::registry::DeleteTree(win::Hive::ClassesRoot, kHostKey); }, "Error: ", 0},
      {[this] { services_.site = nullptr; }, "Error: ", 0},
      {[this] { services_.interpreter = [] { return std::u16string(); }; }, "Error: Python interpreter location not specified.", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    debugger_->targets.clear();
    // The sink still holds the boxes of earlier cases, so only a count that has grown proves that
    // this case showed one.
    const std::size_t before = sink_->count();
    c.arrange();
    // These failures still return S_OK; the message box is what reports them.
    EXPECT_EQ(kx::launch::DebugLaunch(*config_, 0, services_), S_OK);
    EXPECT_EQ(debugger_->targets.size(), c.targets) << c.box;
    ASSERT_GT(sink_->count(), before) << c.box;
    EXPECT_EQ(sink_->records().back().text, c.box);
    EXPECT_EQ(sink_->records().back().caption, "Kestrix");
  }
}

}  // namespace
