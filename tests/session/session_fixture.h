#pragma once
// What the session tests share: launch texts, a stand-in kxcall.py that only sends
// the handshake, the real python3, and a session that is always ended.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "debughost/session/cinterp.h"
#include "platform/com/comptr.h"
#include "platform/win/ui_capture.h"

namespace sessiontest {

// The launch tokens as the launcher writes them; every optional one a single blank.
struct Launch {
  std::string hostPath = "\"/opt/kestrix/bin/kxdebughost\" ";
  std::string workingDirectory;
  std::string interpreter;  // PythonPath() unless set
  std::string options = " ";
  std::string script = " ";  // a double quote, the path, a double quote, a blank
  std::string arguments = " ";
  std::string stdoutRedirect = " ";
  std::string stdinRedirect = " ";
  std::string stderrRedirect = " ";
  std::string console = "env";
  std::string remote = "DebugRemote=0";
  std::string listenerPort = "000000000000000000";  // 0: the listener picks a port

  std::string Text() const;
  void SetScript(const std::filesystem::path& path);
};

// The real interpreter behind "python3" (not a wrapper script).
const std::string& PythonPath();

// A folder standing for the host's folder, holding a kxcall.py that waits
// `delaySeconds`, connects to the port its command line names, sends `handshake`,
// writes its own arguments, one per line, to args.txt beside itself and exits after
// `lingerSeconds`.
std::filesystem::path MakeHandshakeOnlyHost(double delaySeconds,
                                            const std::string& handshake = "127.0.0.1:5555:cookie",
                                            double lingerSeconds = 0);
std::vector<std::string> ReadLines(const std::filesystem::path& file);

// Registers the real requester library in the test's registry.
void RegisterRealRequester();

// A session whose Python side is ended however the test leaves.
struct SessionUnderTest {
  kx::com::ComPtr<debughost::CInterp> session;
  SessionUnderTest(const Launch& launch, const std::filesystem::path& hostDir,
                   debughost::SessionOptions options = {});
  ~SessionUnderTest();
  debughost::CInterp* operator->() const { return session.Get(); }
};

// The key every fake session runs with (QuickOptions), and the cookie a program
// holding it announces for machine:port with this nonce.
inline constexpr char kTestSessionKey[] = "0123456789abcdef0123456789abcdef";
std::string ProvenCookie(const std::string& machine, const std::string& port, const std::string& nonce);

// Python for fake programs: proven("m:p:nonce") is that handshake with its cookie
// made to prove the key in KESTRIX_SESSION_KEY, as kxcall.py does.
inline constexpr char kProveHandshake[] =
    "import hmac, os\n"
    "def proven(text):\n"
    "    m, p, nonce = text.split(':', 2)\n"
    "    key = os.environ.get('KESTRIX_SESSION_KEY', '')\n"
    "    mac = hmac.new(key.encode(), ('handshake:%s:%s:%s' % (m, p, nonce)).encode(), 'sha256')\n"
    "    return '%s:%s:%s.%s' % (m, p, nonce, mac.hexdigest())\n";

// Options whose hello retries do not really sleep.
debughost::SessionOptions QuickOptions(std::vector<win::Millis>* sleeps = nullptr);

// A UI sink for the test's whole run.
struct CapturedUi {
  std::shared_ptr<win::CapturingUiSink> sink = std::make_shared<win::CapturingUiSink>();
  win::ScopedUiSink scope{sink};
  win::CapturingUiSink* operator->() const { return sink.get(); }
};

}  // namespace sessiontest

#include <gtest/gtest.h>

#include "tests/session/fake_requester.h"
#include "tests/support/test_env.h"

namespace sessiontest {

// A session against the recording stand-in: a script path (not run), kxcall.py that
// only sends the handshake, and the stand-in reporting the script's first line.
class FakeSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = (kxtest::MakeTempDir("prog") / "app.py").string();
    launch.SetScript(script);
    service.frames = {{"file://" + script, 1, "<module>"}};
  }

  // Starts a session whose kxcall.py sends the handshake after `delay` seconds and
  // stays `linger` seconds more.
  HRESULT Start(debughost::SessionOptions options = QuickOptions(), double delay = 0,
                const std::string& handshake = "127.0.0.1:5555:cookie", double linger = 0) {
    hostDir = MakeHandshakeOnlyHost(delay, handshake, linger);
    session = std::make_unique<SessionUnderTest>(launch, hostDir, std::move(options));
    return (*session)->StartSession();
  }
  debughost::CInterp* S() const { return session->session.Get(); }

  // "caption|text" of every message box shown.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& r : ui->records())
      if (r.kind == win::CapturingUiSink::Kind::MessageBox) texts.push_back(r.caption + "|" + r.text);
    return texts;
  }

  CapturedUi ui;
  std::string script;
  Launch launch;
  FakeService service;
  FakeRequesterRegistration registration{service};
  std::filesystem::path hostDir;
  std::unique_ptr<SessionUnderTest> session;
};

}  // namespace sessiontest
