// The start of a session against a recording stand-in for the Python side: the
// handshake, the order of the calls, the wait dialog and every start-up message.
#include <gtest/gtest.h>

#include <thread>

#include "common/session_proof.h"
#include "platform/win/registry.h"
#include "platform/win/socket.h"
#include "tests/session/fake_requester.h"
#include "tests/session/session_fixture.h"

namespace sessiontest {
namespace {

using debughost::SessionOptions;
using win::CapturingUiSink;

using Startup = FakeSessionTest;

TEST_F(Startup, ConnectsWithTheHandshakeAndMakesTheFirstStep) {
  ASSERT_EQ(Start(QuickOptions(), 0, "127.0.0.1:5555:abc:def"), S_OK);
  const std::string cookie = ProvenCookie("127.0.0.1", "5555", "abc:def");
  // The whole call list is compared, so an extra or reordered call fails as well. The second hello
  // follows resumeExecution 1; a test that counts hello has to allow for it.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"connect 127.0.0.1 5555 " + cookie, "hello",
                                                      "resumeExecution 1", "hello"}));
  EXPECT_EQ((*session)->machine(), "127.0.0.1");
  EXPECT_EQ((*session)->cookie(), cookie);
  SessionState state;
  (*session)->GetSessionState(&state);
  EXPECT_EQ(state, SessionState::Connected);
  ResumeRequest request;
  (*session)->GetResumeRequest(&request);
  EXPECT_EQ(request, ResumeRequest::ContinueRequest);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(Startup, KxcallIsToldTheListenerPortAndTheScript) {
  // The blank at the end must not become an empty sixth argument: localhost, port, script, one and
  // two make exactly five lines.
  launch.arguments = "one two ";
  ASSERT_EQ(Start(), S_OK);
  std::vector<std::string> args = ReadLines(hostDir / "args.txt");
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "localhost");
  // The launch named no port (eighteen zeros): the one the listener picked is passed.
  EXPECT_EQ(args[1], std::to_string((*session)->listenerPort()));
  EXPECT_EQ(args[2], launch.workingDirectory + "app.py");
  EXPECT_EQ(args[3], "one");
  EXPECT_EQ(args[4], "two");
  EXPECT_EQ((*session)->hostDirectory(), hostDir.string() + "/");
}

TEST_F(Startup, AGivenListenerPortTextIsPassedAsWritten) {
  std::uint16_t port;
  {
    // Listening on port 0 lets the system pick a free port. The inner block closes the probe
    // again, since the session could not bind a port that the probe still held.
    win::TcpListener probe = win::TcpListener::Listen(0);
    port = probe.port();
  }
  char text[32];
  // The precision pads with zeros to eighteen digits, so port 9000 would be written
  // 000000000000009000. The session has to read that as a number for its listener and still hand
  // the padded text on unchanged.
  std::snprintf(text, sizeof text, "%.18d", port);
  launch.listenerPort = text;
  ASSERT_EQ(Start(), S_OK);
  EXPECT_EQ((*session)->listenerPort(), port);
  EXPECT_EQ(ReadLines(hostDir / "args.txt").at(1), text);
}

TEST_F(Startup, RedirectsGoOutInTheOrderErrorOutputInput) {
  launch.stdoutRedirect = " Redirectstdout 8008";
  launch.stdinRedirect = " Redirectstdin 7001";
  launch.stderrRedirect = " Redirectstderr 8001";
  ASSERT_EQ(Start(), S_OK);
  // CallsAfter cuts at the first hello, which is why the one after the first step is still at the
  // end of the list. The order is that of the calls made, stderr 8001, stdout 8008, stdin 7001,
  // and all three precede the first step.
  EXPECT_EQ(service.CallsAfter("hello"),
            (std::vector<std::string>{"redirectStderr 8001", "redirectStdOut 8008",
                                      "redirectStdin 7001", "resumeExecution 1", "hello"}));
}

TEST_F(Startup, OnlyTheRedirectionsThatCarryAPortAreAskedFor) {
  launch.stdinRedirect = " Redirectstdin 7001";
  ASSERT_EQ(Start(), S_OK);
  // Count finds redirectStdin 7001 from the name alone, so the zeros below rule out the other two
  // calls whatever port they might carry.
  EXPECT_EQ(service.Count("redirectStdin"), 1);
  EXPECT_EQ(service.Count("redirectStdOut"), 0);
  EXPECT_EQ(service.Count("redirectStderr"), 0);
}

TEST_F(Startup, AFiveDigitRedirectionUsesItsLastFourDigits) {
  launch.stdoutRedirect = " Redirectstdout 12345";
  ASSERT_EQ(Start(), S_OK);
  EXPECT_EQ(service.Count("redirectStdOut 2345"), 1);
}

TEST_F(Startup, AHelloAnsweredOnTheFortiethAttemptStillConnects) {
  // The first 39 hellos fail and the fortieth succeeds, which is the last attempt the session
  // makes.
  service.helloFailures = 39;
  std::vector<win::Millis> sleeps;
  ASSERT_EQ(Start(QuickOptions(&sleeps)), S_OK);
  EXPECT_EQ(service.Count("hello"), 40 + 1);  // 40 attempts, then the one after the first step
  // One wait of 1000 follows each failed attempt and none follows the successful one. The
  // parentheses matter: they build 39 elements of 1000, where braces would build the two elements
  // 39 and 1000.
  EXPECT_EQ(sleeps, std::vector<win::Millis>(39, 1000));
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(Startup, FortyFailedHellosGiveUpWithoutAFortyFirst) {
  // Any number from 40 up would do; 1000 makes sure that no attempt can succeed.
  service.helloFailures = 1000;
  std::vector<win::Millis> sleeps;
  EXPECT_EQ(Start(QuickOptions(&sleeps)), E_FAIL);
  EXPECT_EQ(service.Count("hello"), 40);
  // Here the last failure is followed by a wait too, so 40 attempts give 40 waits, against 39 in
  // the test where the fortieth attempt succeeds.
  EXPECT_EQ(sleeps.size(), 40u);
  EXPECT_EQ(service.Count("redirectStderr") + service.Count("resumeExecution"), 0);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"Debugging Host|Error connecting to Debug server 10 attempts "});
}

TEST_F(Startup, FailuresWithoutAMessage) {
  // A failing redirectStdin, or a failing first step, fails the start silently.
  launch.stdinRedirect = " Redirectstdin 7001";
  service.redirectStdinResult = E_FAIL;
  EXPECT_TRUE(FAILED(Start()));
  EXPECT_EQ(service.Count("resumeExecution"), 0);

  // A new service drops both the recorded calls and the redirectStdin failure; with either left
  // over, the second half would not show what a failing first step does.
  service = FakeService{};
  service.resumeResult = E_FAIL;
  // A redirection of just a blank carries no port, so redirectStdin is not asked for and the start
  // gets as far as resumeExecution.
  launch.stdinRedirect = " ";
  EXPECT_EQ(Start(), E_FAIL);
  // The first step is tried once and not repeated, unlike hello. The empty message list below
  // covers both starts of this test.
  EXPECT_EQ(service.Count("resumeExecution 1"), 1);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(Startup, AFailingConnectIsReported) {
  service.connectResult = E_FAIL;
  EXPECT_EQ(Start(), E_FAIL);
  // A failed connect ends the start at once; the forty attempts belong to hello, after a
  // connection has been made.
  EXPECT_EQ(service.Count("hello"), 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Debugging Host|Error trying to connect to "
                                                     "debug server: failed to connect to debug server"});
}

TEST_F(Startup, AMissingRequesterIsReported) {
  // With the key gone from the classes hive the requester cannot be created from its name, so the
  // start fails before any connect. The part of the message after the colon tells this failure
  // from a refused connect.
  win::registry::DeleteTree(win::Hive::ClassesRoot, "kxrequester.Requester.1");
  EXPECT_EQ(Start(), E_FAIL);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Debugging Host|Error trying to connect to "
                                                     "debug server: failed to create requester"});
}

TEST_F(Startup, AnInterpreterThatCannotStartIsReported) {
  launch.interpreter = "/nonexistent/python3";
  EXPECT_EQ(Start(), E_FAIL);
  // The interpreter is started before the requester is used, so no call is recorded. This message
  // also has a caption of its own, Python Debugging Host.
  EXPECT_TRUE(service.calls.empty());
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"Python Debugging Host|Failed to create Python Debug server "});
}

TEST_F(Startup, EndSessionTerminatesAPythonStillRunning) {
  // The flag outlives a single session, so it is cleared first; otherwise an earlier end of
  // session could satisfy the check below.
  SessionTerminatedFlag() = false;
  // The last argument keeps the Python side alive after its handshake. Without it the process
  // might have left by itself, and there would be nothing for EndSession to terminate.
  ASSERT_EQ(Start(QuickOptions(), 0, "127.0.0.1:5555:cookie", 60), S_OK);
  ASSERT_TRUE((*session)->pythonProcess().IsRunning());
  (*session)->EndSession();
  EXPECT_TRUE(SessionTerminatedFlag());
  EXPECT_FALSE((*session)->pythonProcess().IsRunning());
  // A Python ended by the session still reports exit code 0, so the code alone does not tell it
  // from one that finished normally.
  EXPECT_EQ((*session)->pythonProcess().ExitCode(), 0u);
  kx::com::ComPtr<IRequester> requester;
  EXPECT_EQ((*session)->GetRequester(requester.Put()), E_FAIL);
}

// ---- the wait dialog ---------------------------------------------------------------

TEST_F(Startup, AConnectionWithinTheWaitShowsNoDialog) {
  // Default options are used here and in the next test because the real length of the wait is
  // under test: a delay of 0.5 falls inside it, a delay of 4.0 outside.
  ASSERT_EQ(Start(SessionOptions{}, 0.5), S_OK);
  EXPECT_EQ(ui->count(), 0u);
}

TEST_F(Startup, AConnectionAfterFourSecondsShowsTheDialogUntilItArrives) {
  ASSERT_EQ(Start(SessionOptions{}, 4.0), S_OK);
  std::vector<CapturingUiSink::Record> records = ui->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, CapturingUiSink::Kind::Dialog);
  EXPECT_EQ(records[0].dialog_id, 116);
  EXPECT_EQ(records[0].caption, "Python Wait Dialog");
  EXPECT_EQ(records[0].text, "Waiting for the Python debugger session to start, at port " +
                                 std::to_string((*session)->listenerPort()) +
                                 ", Please press the Cancel button to stop waiting.");
  EXPECT_EQ(records[0].answer, win::IDOK);  // closed by the session, not by the user
  // The connection that closes the dialog is used like any other, and the session connects to the
  // requester once.
  EXPECT_EQ(service.Count("connect"), 1);
}

TEST_F(Startup, CancelInTheWaitDialogFailsTheStartSilently) {
  SessionOptions options = QuickOptions();
  // The short timeout brings the dialog up long before the program's delay of 30 is over, so
  // Cancel decides the outcome.
  options.handshakeTimeout = 50;
  // The answer is set before Start, because Start does not return while the dialog is waiting for
  // one.
  ui->Answer(win::IDCANCEL, 100);
  EXPECT_EQ(Start(options, 30), E_FAIL);
  ASSERT_EQ(ui->count(), 1u);
  EXPECT_EQ(ui->records()[0].answer, win::IDCANCEL);
  EXPECT_TRUE(service.calls.empty());
}

TEST_F(Startup, AConnectionThatBringsNothingIsPassedOver) {
  hostDir = kxtest::MakeTempDir("host");
  // This script takes the place of the fixture's own. It connects and closes without sending a
  // byte, then connects again with a proven handshake, and the listener has to go on accepting
  // after the first.
  kxtest::WriteFile(hostDir / "kxcall.py",
                    std::string("import socket, sys\n") + kProveHandshake +
                    "port = int(sys.argv[2])\n"
                    "socket.create_connection(('127.0.0.1', port)).close()\n"
                    "s = socket.create_connection(('127.0.0.1', port))\n"
                    "s.sendall(proven('127.0.0.1:5555:second').encode())\n"
                    "s.close()\n");
  session = std::make_unique<SessionUnderTest>(launch, hostDir, QuickOptions());
  ASSERT_EQ(S()->StartSession(), S_OK);
  EXPECT_EQ(S()->cookie(), ProvenCookie("127.0.0.1", "5555", "second"));
}

// Another local user can read the listener port off kxcall.py's command line and
// race the program to it: handshakes that do not prove the session key, and peers
// that connect and say nothing, must neither win nor hold up the real program.
TEST_F(Startup, OnlyAHandshakeThatProvesTheSessionKeyIsTaken) {
  hostDir = kxtest::MakeTempDir("host");
  // The connections come in a fixed order: twenty silent ones, kept in a list so that Python does
  // not close them, port 6666 with an unproven cookie, 6666 with a proof under another key, 5555
  // with the last character of its proof cut off, and at last 5555 complete. The final sleep holds
  // the silent ones open meanwhile.
  kxtest::WriteFile(hostDir / "kxcall.py",
                    std::string("import hmac, socket, sys, time\n") + kProveHandshake +
                    "port = int(sys.argv[2])\n"
                    "def send(text):\n"
                    "    s = socket.create_connection(('127.0.0.1', port))\n"
                    "    s.sendall(text.encode())\n"
                    "    s.close()\n"
                    "silent = [socket.create_connection(('127.0.0.1', port)) for _ in range(20)]\n"
                    "send('127.0.0.1:6666:plain-cookie')\n"
                    "mac = hmac.new(b'a guessed key', b'handshake:127.0.0.1:6666:n', 'sha256')\n"
                    "send('127.0.0.1:6666:n.' + mac.hexdigest())\n"
                    "send(proven('127.0.0.1:5555:real')[:-1])\n"
                    "send(proven('127.0.0.1:5555:real'))\n"
                    "time.sleep(5)\n");
  std::vector<win::Millis> sleeps;
  session = std::make_unique<SessionUnderTest>(launch, hostDir, QuickOptions(&sleeps));
  ASSERT_EQ(S()->StartSession(), S_OK);
  EXPECT_EQ(S()->port(), "5555");
  // The port rules out the two handshakes for 6666. The shortened one also names 5555, so only the
  // comparison of the full cookie shows that it was not taken.
  EXPECT_EQ(S()->cookie(), ProvenCookie("127.0.0.1", "5555", "real"));
  // Twenty silent peers held no line: the program was in before the wait dialog.
  EXPECT_EQ(ui->count(), 0u);
}

TEST_F(Startup, TheSessionKeyReachesThePythonSideOnlyThroughItsEnvironment) {
  hostDir = kxtest::MakeTempDir("host");
  // The script writes seen.txt before it connects, so the file is there once StartSession has
  // succeeded. A variable that is not set gives an empty first line rather than an error in the
  // script.
  kxtest::WriteFile(hostDir / "kxcall.py",
                    std::string("import os, socket, sys\n") + kProveHandshake +
                    "open(" + "'" + (hostDir / "seen.txt").string() + "', 'w').write("
                    "os.environ.get('KESTRIX_SESSION_KEY', '') + '\\n' + ' '.join(sys.argv))\n"
                    "s = socket.create_connection(('127.0.0.1', int(sys.argv[2])))\n"
                    "s.sendall(proven('127.0.0.1:5555:c').encode())\n"
                    "s.close()\n");
  session = std::make_unique<SessionUnderTest>(launch, hostDir, QuickOptions());
  ASSERT_EQ(S()->StartSession(), S_OK);
  std::vector<std::string> seen = ReadLines(hostDir / "seen.txt");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], kTestSessionKey);
  EXPECT_EQ(seen[1].find(kTestSessionKey), std::string::npos);
  EXPECT_EQ(S()->pythonCommandLine().find(kTestSessionKey), std::string::npos);
}

TEST_F(Startup, APortThatCannotBeBoundWaitsInTheDialogUntilCancel) {
  // This listener stays in scope to the end of the test and holds the port, so the session cannot
  // bind it.
  win::TcpListener taken = win::TcpListener::Listen(0);
  char text[32];
  std::snprintf(text, sizeof text, "%.18d", taken.port());
  launch.listenerPort = text;
  SessionOptions options = QuickOptions();
  options.handshakeTimeout = 50;
  ui->Answer(win::IDCANCEL, 300);
  EXPECT_EQ(Start(options), E_FAIL);
  ASSERT_EQ(ui->count(), 1u);
  EXPECT_EQ(ui->records()[0].kind, CapturingUiSink::Kind::Dialog);
  // The dialog shows the port as a plain number, without the zeros of the launch text. The comma
  // belongs to the search, since port 900 would otherwise also be found in 9000.
  EXPECT_NE(ui->records()[0].text.find("at port " + std::to_string(taken.port()) + ","),
            std::string::npos);
  EXPECT_TRUE(service.calls.empty());
}

TEST_F(Startup, RemoteModeStartsNothingAndWaitsInTheDialogAtOnce) {
  launch.remote = "DebugRemote=1";
  hostDir = kxtest::MakeTempDir("host");
  session = std::make_unique<SessionUnderTest>(launch, hostDir, QuickOptions());
  // The remote program: it learns the port from the dialog, as the user would.
  std::thread remote([&] {
    ASSERT_TRUE(ui->WaitForCount(1, 20000));
    std::string text = ui->records()[0].text;
    // The 8 is the length of the text searched for, its closing blank included. The number starts
    // there, and stoi stops at the comma behind it.
    std::size_t at = text.find("at port ") + 8;
    int port = std::stoi(text.substr(at));
    win::Socket s = win::Socket::Connect("127.0.0.1", static_cast<std::uint16_t>(port));
    s.SendAll("otherbox:6000:" + ProvenCookie("otherbox", "6000", "remotecookie"));
  });
  HRESULT hr = (*session)->StartSession();
  // The join comes before the assertion: a failing ASSERT leaves the test at once, and destroying
  // a thread that has not been joined ends the whole process.
  remote.join();
  ASSERT_EQ(hr, S_OK);
  EXPECT_FALSE((*session)->pythonProcess());
  EXPECT_EQ(service.calls.front(),
            "connect otherbox 6000 " + ProvenCookie("otherbox", "6000", "remotecookie"));
}

}  // namespace
}  // namespace sessiontest

namespace sessiontest {
namespace {

class RemoteKey : public FakeSessionTest {
 protected:
  // The remote program the user started: it learns the port from the dialog and
  // proves the key it was given.
  std::thread RemoteProgram(std::function<std::string()> key) {
    // The key function is captured by value because the thread goes on after this call has
    // returned. It is called only once the dialog is up, so a key read from a file is read that
    // late as well.
    return std::thread([this, key] {
      ASSERT_TRUE(ui->WaitForCount(1, 20000));
      std::string text = ui->records()[0].text;
      int port = std::stoi(text.substr(text.find("at port ") + 8));
      win::Socket s = win::Socket::Connect("127.0.0.1", static_cast<std::uint16_t>(port));
      s.SendAll("otherbox:6000:" + kx::MakeHandshakeCookie(key(), "otherbox", "6000", "n"));
    });
  }
};

TEST_F(RemoteKey, RemoteModeTakesTheKeyFromTheUsersKeyFileMadeOnFirstUse) {
  launch.remote = "DebugRemote=1";
  hostDir = kxtest::MakeTempDir("host");
  SessionOptions options = QuickOptions();
  // Without the fixture's fixed key the session has to take one from the user's key file, the same
  // file that the remote program reads.
  options.sessionKey.clear();
  session = std::make_unique<SessionUnderTest>(launch, hostDir, options);
  std::thread remote = RemoteProgram([] { return kx::RemoteSessionKey(); });
  HRESULT hr = (*session)->StartSession();
  remote.join();
  ASSERT_EQ(hr, S_OK);
  const auto perms = std::filesystem::status(kx::RemoteKeyFile()).permissions();
  // The mask leaves out the set-id and sticky bits. What remains must be exactly read and write
  // for the owner, 0600.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RemoteKey, AKeyFileOthersCanReadIsRefusedWithItsName) {
  launch.remote = "DebugRemote=1";
  // The content is a valid key, so the permission added next is the only ground for refusing the
  // file.
  kxtest::WriteFile(kx::RemoteKeyFile(), std::string(kTestSessionKey) + "\n");
  std::filesystem::permissions(kx::RemoteKeyFile(), std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  hostDir = kxtest::MakeTempDir("host");
  SessionOptions options = QuickOptions();
  options.sessionKey.clear();
  session = std::make_unique<SessionUnderTest>(launch, hostDir, options);
  // No remote program is started: the refusal has to come before any waiting, and the message must
  // name both the file and the chmod that puts it right.
  EXPECT_EQ((*session)->StartSession(), E_FAIL);
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(MessageTexts()[0].find(kx::RemoteKeyFile().string()), std::string::npos);
  EXPECT_NE(MessageTexts()[0].find("chmod 600"), std::string::npos);
}

}  // namespace
}  // namespace sessiontest
