// The edit control stand-in: selection, typing, clipboard, undo, change reports,
// and that its state is only touched on its own thread.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win/clipboard.h"
#include "platform/win/codepage.h"
#include "platform/win/edit_control.h"

namespace {

// Gives each test a new edit window, owned by the thread that runs the test. The helpers go
// through window messages, as a program would, and SendMessage returns only when the message has
// been handled, so Text can be read right after them.
class EditControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading the library makes the rich edit class known; the window is created from that class,
    // so this comes first.
    ASSERT_TRUE(win::LoadRichEditLibrary());
    edit_ = win::CreateWindow(win::kRichEditClass, u"", win::WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr);
    ASSERT_NE(edit_, nullptr);
  }
  void TearDown() override { win::DestroyWindow(edit_); }
  std::u16string Text() { return win::GetWindowText(edit_); }
  void Select(int a, int b) { win::SendMessage(edit_, win::EM_SETSEL, WPARAM(a), LPARAM(b)); }
  void Replace(const char16_t* text, bool undo = false) {
    // The first parameter says whether the change can be undone. The text is passed as a bare
    // pointer and has to stay alive until SendMessage returns.
    win::SendMessage(edit_, win::EM_REPLACESEL, undo, reinterpret_cast<LPARAM>(text));
  }
  HWND edit_ = nullptr;
};

TEST_F(EditControlTest, SelectionRulesAndTyping) {
  win::SetWindowText(edit_, u"hello");
  Select(0, -1);  // all
  Replace(u"abc");
  EXPECT_EQ(Text(), u"abc");
  Select(99, 99);  // past the end: the end
  Replace(u"d");
  EXPECT_EQ(Text(), u"abcd");
  Select(1, 2);
  // In "abcd" the selection 1 to 2 covers "b". Dropping it leaves the caret at 2, so X lands
  // between b and c.
  Select(-1, 0);  // no selection: the caret stays at the selection's end
  Replace(u"X");
  EXPECT_EQ(Text(), u"abXcd");
  // The caret is at 3, after the X. Two backspaces remove X and b, y goes in after a, and the
  // carriage return is stored as a line feed.
  for (char16_t c : std::u16string(u"\b\by\r")) win::SendMessage(edit_, win::WM_CHAR, c);
  EXPECT_EQ(Text(), u"ay\ncd");
}

TEST_F(EditControlTest, CutPasteAndUndo) {
  win::SetWindowText(edit_, u"caf\u00e9 au lait");
  Select(0, 4);
  win::SendMessage(edit_, win::WM_CUT);
  EXPECT_EQ(Text(), u" au lait");
  EXPECT_EQ(win::clipboard::GetData(win::CF_TEXT), "caf\xc3\xa9");
  // Undo brings the text back but leaves the clipboard alone, so the paste below still finds the
  // cut word.
  win::SendMessage(edit_, win::EM_UNDO);
  EXPECT_EQ(Text(), u"caf\u00e9 au lait");
  // This drops any selection, so the paste adds to the text instead of replacing part of it.
  Select(-1, -1);
  Select(99, 99);
  win::SendMessage(edit_, win::WM_PASTE);
  EXPECT_EQ(Text(), u"caf\u00e9 au laitcaf\u00e9");
}

TEST_F(EditControlTest, ListenerHearsChangesAndWhetherTheyReachTheEnd) {
  std::vector<std::pair<std::u16string, bool>> heard;
  win::SetEditListener(edit_, [&](HWND, const win::EditChange& c) { heard.emplace_back(c.inserted, c.at_end); });
  win::SetWindowText(edit_, u"ab");
  Select(0, 0);
  Replace(u"x");
  Select(99, 99);
  Replace(u"y");
  // Five calls give three reports, because moving the selection is not a change. The x goes in
  // before "ab" and so does not reach the end, while the y does.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], (std::pair<std::u16string, bool>{u"ab", true}));
  EXPECT_EQ(heard[1], (std::pair<std::u16string, bool>{u"x", false}));
  EXPECT_EQ(heard[2], (std::pair<std::u16string, bool>{u"y", true}));
}

TEST_F(EditControlTest, MessagesFromAnotherThreadRunOnTheWindowsThread) {
  win::ThreadId owner = win::CurrentThreadId();
  win::ThreadId ran_on = 0;
  win::SetEditListener(edit_, [&](HWND, const win::EditChange&) { ran_on = win::CurrentThreadId(); });
  std::atomic<bool> done{false};
  std::thread other([&] {
    win::SendMessage(edit_, win::EM_SETSEL, 0x7FFFFFFF, -1);
    win::SendMessage(edit_, win::EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"from afar"));
    done = true;
  });
  // The other thread's SendMessage waits until this thread serves it, so messages must be handled
  // here before the join; joining first would block both threads. The wait is limited to 50 so
  // that done is looked at again.
  while (!done) {
    win::Message m;
    if (win::PeekMessage(m)) win::DispatchMessage(m);
    else win::MsgWaitForMultiple({}, 50);
  }
  other.join();
  EXPECT_EQ(Text(), u"from afar");
  EXPECT_EQ(ran_on, owner);
}

}  // namespace

namespace {

// The result is the number of leading bytes that can be converted now. In "a\xc3" the second byte
// opens a two-byte character whose rest has not come, so the answer is 1. A stray "\x80" counts as
// whole, because no later byte could complete it.
TEST(CompleteUtf8Prefix, KeepsACharacterCutOffAtTheEndForLater) {
  struct Case {
    const char* bytes;
    std::size_t whole;
  } cases[] = {{"", 0},          {"abc", 3},           {"a\xc3", 1},         {"a\xc3\xa9", 3},
               {"\xe2\x82", 0},  {"\xe2\x82\xac", 3},  {"\xf0\x9f\x98", 0},  {"\xf0\x9f\x98\x80", 4},
               {"\x80", 1}};
  for (const auto& c : cases) EXPECT_EQ(win::CompleteUtf8Prefix(c.bytes), c.whole) << c.bytes;
}

}  // namespace
