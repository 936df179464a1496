// The Run window with real programs: output, typing, Ctrl+C, the menu, the mends.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/kestrix/run_window_terminal.h"

#include "host/shell/environment.h"
#include "host/shell/status_bar.h"
#include "platform/win/clipboard.h"
#include "platform/win/codepage.h"
#include "platform/win/edit_control.h"
#include "platform/win/pipe.h"
#include "platform/win/ui_capture.h"
#include "project/windows/run_window.h"

namespace {

using kx::com::ComPtr;
using kx::project::RunPane;
using kx::project::RunWindow;

// Connects a real python3 process to a Run window. Start launches the program and gives its pipe
// ends to the window, Type sends keys to the edit control, and Text reads back what the window
// shows. Tests call WaitForReader before comparing the final text. The pane is empty until Start
// or GetRunPane has filled it, so Text and Type must not be used earlier.
class RunWindowTest : public ::testing::Test {
 protected:
  // Starts python3 with the program; its output and input go through the Run window.
  void Start(const std::string& program) {
    win::ProcessOptions o;
    // Passing separate arguments spares the program text any quoting. With -u Python does not
    // buffer its output, so a line appears while the program is still running.
    o.argv = {"python3", "-u", "-c", program};
    o.std_in = win::Stdio::Pipe;
    o.std_out = win::Stdio::Pipe;
    // Joined to stdout, a Python error trace would appear in the window and in the failed
    // comparison.
    o.std_err = win::Stdio::Stdout;
    process_ = win::Process::Start(o);
    auto out = process_.TakeStdout();
    auto in = process_.TakeStdin();
    // The pipe ends are moved into the window, and the fixture keeps just the process. A failed
    // assertion here leaves Start but not the test that called it.
    ASSERT_EQ(window_.AttachProcess(process_, std::move(out), std::move(in)), S_OK);
    ASSERT_EQ(window_.GetRunPane(pane_.Put()), S_OK);
  }
  std::u16string Text() { return win::GetWindowText(pane_->edit_window()); }
  // Serves the UI thread until the window shows `what` (bounded, so a fault fails instead of hanging).
  bool WaitForText(std::u16string_view what) {
    return env_.RunUntil([&] { return Text().find(what) != std::u16string::npos; }, 20000);
  }
  void Type(std::u16string_view keys) {
    // A character outside the basic plane goes out as two messages, one for each UTF-16 unit.
    for (char16_t c : keys) win::SendMessage(pane_->edit_window(), win::WM_CHAR, c);
  }
  std::u16string Rule() { return u"\n" + std::u16string(80, u'=') + u"\n"; }

  kx::host::Environment env_;
  // The window is built from the environment's site, so env_ has to be declared before it and is
  // destroyed after it.
  RunWindow window_{env_.site()};
  win::Process process_;
  ComPtr<RunPane> pane_;
};

TEST_F(RunWindowTest, ProgramOutputIsFollowedByARuleOf80) {
  Start("print('hello')");
  pane_->WaitForReader();
  // The output ends its own line and the rule begins with a line feed, so an empty line separates
  // them.
  EXPECT_EQ(Text(), u"hello\n" + Rule());
}

TEST_F(RunWindowTest, TypedCharactersAreShownAndSentWithEnterAsLineFeed) {
  Start("import sys\nprint('got', repr(sys.stdin.readline()))");
  Type(u"abc\r");
  pane_->WaitForReader();
  // The window shows the typed Enter as a line break, and the program receives it as a line feed,
  // which repr prints as \n.
  EXPECT_EQ(Text(), u"abc\ngot 'abc\\n'\n" + Rule());
}

TEST_F(RunWindowTest, TypedCharactersBeyondAsciiReachTheProgramWhole) {
  Start("import sys\nprint(sys.stdin.buffer.readline().hex())");
  // The emoji arrives as two surrogate halves, which have to be joined before conversion, as
  // neither is a character alone. In the hex output c3a9 is the accented letter, f09f9880 the
  // emoji and 0a the Enter.
  Type(u"\u00e9\U0001F600\r");
  pane_->WaitForReader();
  EXPECT_NE(Text().find(u"c3a9f09f98800a\n"), std::u16string::npos) << win::Utf16ToUtf8(Text());
}

TEST_F(RunWindowTest, CtrlCEndsTheProgramAndLaterTypingIsOnlyShown) {
  Start("import sys, time\nprint('ready')\nsys.stdin.readline()\nprint('not reached')");
  // Waiting for the first line makes sure that the program is running when the key arrives.
  ASSERT_TRUE(WaitForText(u"ready\n"));
  Type(u"\x03");
  ASSERT_TRUE(process_.Wait(20000));
  EXPECT_EQ(process_.ExitCode(), 0u);
  Type(u"x\r");
  pane_->WaitForReader();
  // Exit code 0 alone would not prove that the program was ended: had its input merely been
  // closed, readline would return, this text would be printed and the code would be 0 as well.
  EXPECT_EQ(Text().find(u"not reached"), std::u16string::npos);
  EXPECT_NE(Text().find(u"x\n"), std::u16string::npos);
}

TEST_F(RunWindowTest, CopyAndCutTakeTheSelectionAndNothingSelectedLeavesTheClipboard) {
  Start("print('hello world')");
  pane_->WaitForReader();
  HWND edit = pane_->edit_window();
  // A known value on the clipboard shows that a copy without a selection does not overwrite it
  // with empty text.
  win::clipboard::SetData(win::CF_TEXT, "before");
  win::SendMessage(edit, win::WM_COMMAND, RunPane::kCopy);
  EXPECT_EQ(win::clipboard::GetData(win::CF_TEXT), "before");
  win::SendMessage(edit, win::EM_SETSEL, 0, 5);
  win::SendMessage(edit, win::WM_COMMAND, RunPane::kCopy);
  EXPECT_EQ(win::clipboard::GetData(win::CF_TEXT), "hello");
  win::SendMessage(edit, win::EM_SETSEL, 0, 6);
  win::SendMessage(edit, win::WM_COMMAND, RunPane::kCut);
  EXPECT_EQ(win::clipboard::GetData(win::CF_TEXT), "hello ");
  // rfind with position 0 tests only the start of the text: the cut has removed the six characters
  // of "hello ".
  EXPECT_EQ(Text().rfind(u"world\n", 0), 0u);
}

TEST_F(RunWindowTest, ClearFromTheMenuEmptiesTheWindowWhileTheProgramRuns) {
  auto sink = std::make_shared<win::CapturingUiSink>();
  win::ScopedUiSink scoped(sink);
  Start("import sys\nprint('one')\nsys.stdin.readline()\nprint('two')");
  ASSERT_TRUE(WaitForText(u"one\n"));
  HWND edit = pane_->edit_window();
  // Outside the client area the menu is not this window's.
  win::SendMessage(edit, win::WM_CONTEXTMENU, 0, LPARAM(0x7000) | (LPARAM(0x7000) << 16));
  EXPECT_TRUE(sink->menus().empty());
  // The answer must be ready beforehand, because the message below returns only after the menu has
  // been answered.
  sink->AnswerMenu(RunPane::kClear);
  // A position of -1 means there is no mouse position, so the menu opens at a fixed place near the
  // corner, with x at 1.
  win::SendMessage(edit, win::WM_CONTEXTMENU, 0, -1);  // from the keyboard
  ASSERT_EQ(sink->menus().size(), 1u);
  EXPECT_EQ(sink->menus()[0].x, 1);
  ASSERT_EQ(sink->menus()[0].items.size(), 3u);
  EXPECT_EQ(sink->menus()[0].items[2].text, "Clea&r");
  EXPECT_EQ(Text(), u"");
  Type(u"\r");
  pane_->WaitForReader();
  // Nothing of "one" is left. The first line feed is the echo of the Enter typed after the clear.
  EXPECT_EQ(Text(), u"\ntwo\n" + Rule());
}

TEST_F(RunWindowTest, ZeroBytesAndSplitCharactersLoseNothing) {
  // The zero byte is dropped without cutting off the text behind it. The pause lets the reader see
  // the first half of the accented character alone; it has to keep that half until the second
  // arrives.
  Start("import sys, time\nout = sys.stdout.buffer\n"
        "out.write(b'a\\x00b '); out.flush()\n"
        "out.write(b'caf\\xc3'); out.flush(); time.sleep(0.2)\n"
        "out.write(b'\\xa9\\n'); out.flush()");
  pane_->WaitForReader();
  EXPECT_EQ(Text(), u"ab caf\u00e9\n" + Rule());
}

TEST_F(RunWindowTest, ScrollbackStaysBoundedAndKeepsTheNewestText) {
  Start("import sys\nline = sys.stdin.readline()\nfor i in range(5000): print('line %d' % i)");
  // The program waits for a line of input, so the limit is in place before the first output. The
  // 5000 lines come to nearly 49,000 characters, far more than the 4000 allowed.
  win::SetEditScrollback(pane_->edit_window(), 4000);
  Type(u"\r");
  pane_->WaitForReader();
  std::u16string text = Text();
  EXPECT_LE(text.size(), 4000u);
  // The rule counts as new text too, so trimming must leave it and the last line whole.
  EXPECT_NE(text.find(u"line 4999\n" + Rule()), std::u16string::npos);
  EXPECT_EQ(text.find(u"line 0\n"), std::u16string::npos);
}

TEST_F(RunWindowTest, StatusBarAnimatesWhileTheProgramRuns) {
  // The program blocks on its input, which keeps it running during the first two checks.
  Start("import sys\nsys.stdin.readline()");
  auto* status = env_.Builtin<kx::host::StatusBar>();
  EXPECT_TRUE(status->animating());
  EXPECT_TRUE(window_.RunningProgram());
  Type(u"\r");
  pane_->WaitForReader();
  // The reader's end alone does not guarantee that the animation has stopped, so the UI thread is
  // served until it has.
  ASSERT_TRUE(env_.RunUntil([&] { return !status->animating(); }, 20000));
  EXPECT_FALSE(window_.RunningProgram());
}

TEST_F(RunWindowTest, AppendTextAndClearOnTheSameWindow) {
  // No program is attached here: text appended first has to be in the window when its pane is
  // fetched.
  ASSERT_EQ(window_.AppendText(u"start\n"), S_OK);
  ASSERT_EQ(window_.GetRunPane(pane_.Put()), S_OK);
  window_.AppendText(u"piece");
  EXPECT_EQ(Text(), u"start\npiece");
  window_.ClearRunWindow();
  EXPECT_EQ(Text(), u"");
  EXPECT_EQ(win::EditDefaultFace(pane_->edit_window()), u"Courier New");
}

}  // namespace

namespace {

// The terminal front end over pipes: input forwarded as it comes, its end passed on,
// the window's new text written out.
TEST_F(RunWindowTest, TerminalFrontEndForwardsInputAndShowsNewText) {
  // The test writes to in[1] and the front end reads from in[0]; the front end writes to out[1]
  // and the test reads from out[0].
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  Start("import sys\ndata = sys.stdin.read()\nprint('read', repr(data))");
  std::string shown;
  {
    // The block ends the front end's life before the output is read, so it no longer uses out[1]
    // when that end is closed.
    kestrix::RunWindowTerminal terminal(pane_->edit_window(), in[0], out[1]);
    // The program reads until its input ends, so it prints only if the close that follows is
    // passed on to it.
    win::WriteAll(in[1], "ab\ncd");
    ::close(in[1]);
    pane_->WaitForReader();
  }
  ::close(out[1]);
  // This read ends only when no write end is left open, which is why out[1] is closed first.
  shown = win::ReadAll(out[0]);
  ::close(out[0]);
  ::close(in[0]);
  // The input has no line feed after "cd", so the program's "read" follows it on the same line.
  EXPECT_EQ(shown, "ab\ncdread 'ab\\ncd'\n" + win::Utf16ToUtf8(Rule()));
}

}  // namespace

namespace {

// On a terminal: raw keys, so Ctrl+C reaches the Run window as code 3 and ends the
// program, and the terminal's settings come back afterwards.
TEST_F(RunWindowTest, TerminalFrontEndPassesCtrlCAndRestoresTheTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ::tcgetattr(slave, &before);
  Start("import sys\nprint('ready')\nsys.stdin.readline()\nprint('not reached')");
  {
    kestrix::RunWindowTerminal terminal(pane_->edit_window(), slave, slave);
    termios raw{};
    ::tcgetattr(slave, &raw);
    // With ISIG set the terminal would turn Ctrl+C into a signal, and the front end would never
    // read it as a character.
    EXPECT_FALSE(raw.c_lflag & ISIG);
    ASSERT_TRUE(WaitForText(u"ready\n"));
    // Bytes written to the master side arrive at the slave as if typed on a keyboard.
    win::WriteAll(master, "\x03");
    // The UI thread has to be served here, since the key passes through the Run window before the
    // program ends.
    ASSERT_TRUE(env_.RunUntil([&] { return !process_.IsRunning(); }, 20000));
    pane_->WaitForReader();
  }
  termios after{};
  ::tcgetattr(slave, &after);
  // The front end is destroyed by now, so these flags show what it left behind.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(process_.ExitCode(), 0u);
  EXPECT_EQ(Text().find(u"not reached"), std::u16string::npos);
  ::close(master);
  ::close(slave);
}

}  // namespace
