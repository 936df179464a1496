// The pieces of a launch that need no project: the console script, the text the
// syntax check is given, and the output monitor with real connections.
#include <gmock/gmock.h>

#include <mutex>
#include <thread>

#include "common/session_proof.h"
#include "host/shell/environment.h"
#include "platform/win/codepage.h"
#include "platform/win/edit_control.h"
#include "platform/win/socket.h"
#include "platform/win/window.h"
#include "project/launch/launch_context.h"
#include "project/launch/output_monitor.h"
#include "project/windows/run_pane.h"
#include "project/windows/run_window.h"

namespace {

using kx::launch::OutputMonitor;
using ::testing::HasSubstr;

// The quoted arguments are split and each is wrapped in single quotes, where the shell expands
// nothing, so $HOME and `x` stay as typed. A quote inside becomes '\'': close, an escaped quote,
// open again. The script saves $? at once because printf and read would overwrite it, and exits
// with the program's own status after the pause.
TEST(ConsoleScript, ChangesIntoTheFolderRunsEachArgumentAsGivenAndPauses) {
  const std::string text = kx::launch::ConsoleScriptText(
      u"/work/it's here/", u"\"/usr/bin/python3\" -u \"/work/it's here/main.py\" 100% $HOME \"a b\" `x`");
  EXPECT_EQ(text,
            "#!/bin/sh\n"
            "cd '/work/it'\\''s here/'\n"
            "'/usr/bin/python3' '-u' '/work/it'\\''s here/main.py' '100%' '$HOME' 'a b' '`x`'\n"
            "_kx_status=$?; printf 'Press Enter to continue . . . '; read _kx_pause; exit $_kx_status\n");
}

// A line feed is added only where the text lacks one, so "x = 1" and "x = 1\n" give the same
// result and empty text becomes a single feed. The last case shows the bytes being read as UTF-8:
// C3 A9 is one character.
TEST(SyntaxCheckText, CarriageReturnsBecomeBlanksAndTheTextEndsInALineFeed) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u"\n"},
      {"x = 1", u"x = 1\n"},
      {"x = 1\n", u"x = 1\n"},
      {"a\rb\n", u"a b\n"},
      {"s = '\xc3\xa9'", u"s = '\u00e9'\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(kx::launch::SyntaxCheckText(in), out) << in;
}

// A port nobody listens on now (the monitor then asks for exactly it).
std::uint16_t FreePort() { return win::TcpListener::Listen(0, win::kLoopback, 1).port(); }

// Joins a real monitor to a real Run window: bytes sent to a port pass through the monitor's
// callback into the window, and the tests read them back from the pane's edit control. Waiting is
// done through env_.RunUntil, so that the window's messages are handled meanwhile.
class OutputMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(window_.ShowRunWindow(), S_OK);
    ASSERT_EQ(window_.GetRunPane(pane_.Put()), S_OK);
  }
  // Stops the monitor while the window, the lock and the list its callback uses still exist.
  void TearDown() override {
    monitor_.Stop();
  }
  std::u16string Text() { return win::GetWindowText(pane_->edit_window()); }
  // Finds the text anywhere in the pane and gives up after 20 seconds with false. It does not show
  // that nothing else was written; tests that need that compare the whole text.
  bool WaitForText(std::u16string_view what) {
    return env_.RunUntil([&] { return Text().find(what) != std::u16string::npos; }, 20000);
  }
  // A connection that proves the key for the stream, as the debugged program's does.
  win::Socket Connect(std::uint16_t port, const char* stream, const std::string& key) {
    // A socket returned from here is connected but not yet accepted as the program's: the preamble
    // ties key, stream and port together, and a wrong one is only noticed by the monitor later.
    win::Socket s = win::Socket::Connect(win::kLoopback, port, 5000);
    s.SendAll(kx::RedirectPreamble(key, stream, port));
    return s;
  }

  // The window is built on the environment's site, and the monitor on the window, so the members
  // must stay in this order.
  kx::host::Environment env_;
  kx::project::RunWindow window_{env_.site()};
  kx::com::ComPtr<kx::project::RunPane> pane_;
  win::Event stop_ = win::Event::Create(win::EventReset::Manual);
  // Guards pieces_ between the monitor's callback and the test body.
  std::mutex mu_;
  std::vector<std::u16string> pieces_;  // as the monitor read them
  OutputMonitor monitor_{stop_, &window_, [this](std::u16string_view piece) {
                           {
                             // Held only for the append, so that it is free again while the window
                             // takes the text.
                             std::lock_guard lock(mu_);
                             pieces_.emplace_back(piece);
                           }
                           window_.AppendText(piece);
                         }};
  const std::string key_ = kx::NewSessionKey();
};

TEST_F(OutputMonitorTest, FiveThousandBytesArriveInOrderInPiecesOfAtMost2000) {
  const auto ports = monitor_.StartOutputMonitor(FreePort(), FreePort(), key_);
  ASSERT_NE(ports.stdoutPort, 0);
  std::string data;
  // The alphabet repeats every 26 bytes, so a piece that is lost, doubled or out of place changes
  // the text. At 2000 characters a piece, 5000 bytes need at least three.
  for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 26);
  {
    win::Socket s = Connect(ports.stdoutPort, "stdout", key_);
    s.SendAll(data);
  }
  const std::u16string wide(data.begin(), data.end());
  // Compares the whole pane, including the line the monitor writes at its start. The lock is taken
  // only after this wait, since holding it here would block the callback that the wait depends on.
  ASSERT_TRUE(env_.RunUntil([&] { return Text() == u"Starting Python debug run ...\n" + wide; }, 20000))
      << Text().size();
  std::u16string all;
  std::lock_guard lock(mu_);
  for (const auto& p : pieces_) {
    EXPECT_LE(p.size(), kx::launch::kMonitorPeekSize);
    all += p;
  }
  EXPECT_EQ(all, wide);
}

TEST_F(OutputMonitorTest, ZeroBytesAndCharactersSplitBetweenReadsLoseNothing) {
  const auto ports = monitor_.StartOutputMonitor(FreePort(), FreePort(), key_);
  win::Socket s = Connect(ports.stderrPort, "stderr", key_);
  // The explicit length carries the zero byte, at which a plain literal would end. The five bytes
  // are a, zero, b, a blank and the first half of a two-byte character.
  s.SendAll(std::string("a\0b \xc3", 5));
  // Seeing "ab " proves that the first part was read before the rest is sent, so the character is
  // really split between two reads. The zero byte is not shown, and the lone half is held back
  // until its second byte comes.
  ASSERT_TRUE(WaitForText(u"ab "));
  s.SendAll("\xa9!\n");
  ASSERT_TRUE(WaitForText(u"ab \u00e9!\n"));
}

// Three peers reach the stdout port before the program: one that sends nothing, one with another
// key, and one with the right key for the wrong stream. None may use up the program's place or
// have its text shown.
TEST_F(OutputMonitorTest, StrangersAndSilentPeersDoNotKeepTheProgramOut) {
  const auto ports = monitor_.StartOutputMonitor(FreePort(), FreePort(), key_);
  win::Socket silent = win::Socket::Connect(win::kLoopback, ports.stdoutPort, 5000);
  win::Socket wrongKey = Connect(ports.stdoutPort, "stdout", kx::NewSessionKey());
  wrongKey.SendAll("injected\n");
  win::Socket wrongStream = Connect(ports.stdoutPort, "stderr", key_);
  wrongStream.SendAll("injected\n");
  win::Socket program = Connect(ports.stdoutPort, "stdout", key_);
  program.SendAll("from the program\n");
  ASSERT_TRUE(WaitForText(u"from the program\n"));
  // A condition that is never true makes this a plain wait of 200 ms, which gives refused text
  // time to appear if it were going to.
  env_.RunUntil([] { return false; }, 200);
  EXPECT_THAT(win::Utf16ToUtf8(Text()), ::testing::Not(HasSubstr("injected")));
}

TEST_F(OutputMonitorTest, ASecondRunStopsTheFirstMonitorsAndListensOnTheSamePorts) {
  const std::uint16_t out = FreePort(), err = FreePort();
  const auto first = monitor_.StartOutputMonitor(out, err, key_);
  ASSERT_EQ(first.stdoutPort, out);
  // The first run's stdout monitor is blocked on its program, its stderr one in accept.
  win::Socket early = Connect(out, "stdout", key_);
  early.SendAll("first run\n");
  ASSERT_TRUE(WaitForText(u"first run\n"));
  const std::string second = kx::NewSessionKey();
  // Started again without a Stop in between: the monitor has to end its first listeners itself, or
  // the same two ports could not be had again.
  const auto again = monitor_.StartOutputMonitor(out, err, second);
  EXPECT_EQ(again.stdoutPort, out);
  EXPECT_EQ(again.stderrPort, err);
  win::Socket s = Connect(out, "stdout", second);
  s.SendAll("second run\n");
  ASSERT_TRUE(WaitForText(u"second run\n"));
  // Whether this send succeeds or throws depends on how far the old connection's closing has come.
  // Either is accepted, as the check below is that the text does not show.
  try {
    early.SendAll("first run again\n");
  } catch (const std::exception&) {
  }
  env_.RunUntil([] { return false; }, 200);
  // The exact text also shows that the second start emptied the pane: "first run" is gone and the
  // opening line stands there once.
  EXPECT_EQ(Text(), u"Starting Python debug run ...\nsecond run\n");
}

TEST_F(OutputMonitorTest, APortSomeoneElseHoldsIsReplacedByAFreeFourDigitPort) {
  // Held open to the end of the test, so that the monitor cannot get the port it asks for.
  win::TcpListener taken = win::TcpListener::Listen(0, win::kLoopback, 1);
  const auto ports = monitor_.StartOutputMonitor(taken.port(), FreePort(), key_);
  EXPECT_NE(ports.stdoutPort, taken.port());
  EXPECT_GE(ports.stdoutPort, 1024);
  EXPECT_LE(ports.stdoutPort, 9999);
  win::Socket s = Connect(ports.stdoutPort, "stdout", key_);
  s.SendAll("still shown\n");
  ASSERT_TRUE(WaitForText(u"still shown\n"));
}

// A write of a program that numbers its writes across both streams.
std::string Frame(std::uint32_t seq, std::string_view bytes) {
  // Eight bytes of header, then the data: the number and the length, each in four bytes with the
  // highest first. Frame(1, "error\n") is 00 00 00 01 00 00 00 06 and the six characters.
  std::string f;
  for (std::uint32_t v : {seq, static_cast<std::uint32_t>(bytes.size())})
    for (int shift : {24, 16, 8, 0}) f += static_cast<char>((v >> shift) & 0xFF);
  return f + std::string(bytes);
}

TEST_F(OutputMonitorTest, NumberedWritesAreShownInTheOrderWrittenWhicheverStreamBringsThemFirst) {
  const auto ports = monitor_.StartOutputMonitor(FreePort(), FreePort(), key_);
  win::Socket out = Connect(ports.stdoutPort, "stdout", key_);
  win::Socket err = Connect(ports.stderrPort, "stderr", key_);
  // The mark follows the preamble on each stream and announces numbered writes; without it the
  // frame headers would be ordinary output.
  out.SendAll(std::string(kx::launch::kOrderedOutputMark));
  err.SendAll(std::string(kx::launch::kOrderedOutputMark));
  // The error's write came second but arrives first: it waits for the output's.
  err.SendAll(Frame(1, "error\n"));
  env_.RunUntil([] { return false; }, 200);
  EXPECT_EQ(Text(), u"Starting Python debug run ...\n");
  const std::string big(4500, 'x');
  // Write 0 releases the waiting write 1. Write 2 is larger than one piece, so the order must also
  // hold while it is passed on in parts.
  out.SendAll(Frame(0, "output\n") + Frame(2, big));
  err.SendAll(Frame(3, "end\n"));
  ASSERT_TRUE(WaitForText(u"end\n"));
  EXPECT_EQ(win::Utf16ToUtf8(Text()), "Starting Python debug run ...\noutput\nerror\n" + big + "end\n");
  std::lock_guard lock(mu_);
  for (const auto& p : pieces_) EXPECT_LE(p.size(), kx::launch::kMonitorPeekSize);
}

TEST_F(OutputMonitorTest, AWriteThatNeverCameHoldsTheRestOnlyUntilTheStreamsEnd) {
  const auto ports = monitor_.StartOutputMonitor(FreePort(), FreePort(), key_);
  {
    win::Socket out = Connect(ports.stdoutPort, "stdout", key_);
    // Write 0 is shown at once, but write 2 has to wait, as number 1 has not been seen.
    out.SendAll(std::string(kx::launch::kOrderedOutputMark) + Frame(0, "a\n") + Frame(2, "c\n"));
    ASSERT_TRUE(WaitForText(u"a\n"));
    win::Socket err = Connect(ports.stderrPort, "stderr", key_);
    // Write 1 was cut short by the program's end.
    err.SendAll(std::string(kx::launch::kOrderedOutputMark) + Frame(3, "d\n") + Frame(1, "b").substr(0, 6));
  }
  ASSERT_TRUE(WaitForText(u"d\n"));
  EXPECT_EQ(Text(), u"Starting Python debug run ...\na\nc\nd\n");
}

TEST_F(OutputMonitorTest, WhatIsTypedIntoTheRunWindowReachesTheProgramsInputUntilItEnds) {
  const auto ports = monitor_.StartOutputMonitor(FreePort(), FreePort(), key_, true);
  ASSERT_GE(ports.stdinPort, 1024);
  ASSERT_LE(ports.stdinPort, 9999);
  // Typed before the program has connected: it waits for it.
  EXPECT_EQ(window_.SendInput(u"early\n", false), S_OK);
  win::Socket in = Connect(ports.stdinPort, "stdin", key_);
  // Typed as the keyboard would: the characters collect in the pane, and Enter, 13, sends them on
  // as "k\n".
  win::PostMessage(pane_->edit_window(), win::WM_CHAR, 'k');
  win::PostMessage(pane_->edit_window(), win::WM_CHAR, 13);
  // Posted characters are only queued. Without this wait "last" would overtake them, because
  // SendInput is called directly.
  env_.RunUntil([] { return false; }, 100);
  // The true marks the end of the input: the program still gets this line, then reads zero bytes,
  // and later calls to SendInput return S_FALSE.
  EXPECT_EQ(window_.SendInput(u"last\n", true), S_OK);
  std::string got;
  char buffer[256];
  while (in.WaitReadable(5000)) {
    const std::size_t n = in.Recv(buffer, sizeof buffer);
    if (n == 0) break;  // the input's end reaches the program
    got.append(buffer, n);
  }
  EXPECT_EQ(got, "early\nk\nlast\n");
  EXPECT_EQ(window_.SendInput(u"too late\n", false), S_FALSE);
}

}  // namespace
