/*
 * Builds the command text for the debug host from plain settings and checks it piece by piece,
 * with no project, window or port involved. The text is a list of lines whose meaning depends on
 * their position, so the tests split it by the host's rule and compare by index. A valid set of
 * demo settings serves as the base, which the refusal cases then spoil one setting at a time.
 */
#include "project/launch/launch_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using kx::launch::BuildLaunchText;
using kx::launch::FormatListenerPort;
using kx::launch::LaunchTextInput;

namespace {

// Splits as the host does: at line feeds, dropping empty pieces.
std::vector<std::u16string> Tokens(const std::u16string& commandLine) {
  std::vector<std::u16string> out;
  std::u16string cur;
  for (char16_t c : commandLine) {
    if (c == u'\n') {
      // Because an empty piece vanishes here, an empty setting would shift all later tokens by
      // one; hence the blanks that the text carries in its lines.
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

LaunchTextInput DemoInput() {
  LaunchTextInput in;
  in.workingDirectory = u"C:\\Work\\Demo\\";
  in.interpreter = u"C:\\Python22\\python.exe";
  in.switches = u" -v";
  in.scriptPath = u"C:\\Work\\Demo\\main.py";
  in.scriptArgs = u"-x";
  in.stdoutPort = 8008;
  in.stderrPort = 8001;
  in.listenerPort = 9000;
  return in;
}

}  // namespace

TEST(LaunchText, DemoProjectGivesTheElevenTokens) {
  auto r = BuildLaunchText(DemoInput());
  ASSERT_TRUE(r) << r.error;
  // The text begins with a line feed, so the program in front becomes token 0 and the eleven
  // settings follow it as 1 to 11.
  auto tokens = Tokens(u"\"C:\\kxdebughost.exe\" " + r.text);
  const std::vector<std::u16string> expected = {
      u"\"C:\\kxdebughost.exe\" ",
      u"C:\\Work\\Demo\\",
      u"C:\\Python22\\python.exe",
      u" -v ",
      u"\"C:\\Work\\Demo\\main.py\" ",
      u"-x ",
      u" Redirectstdout 8008",
      u" ",
      u" Redirectstderr 8001",
      u"env",
      u"DebugRemote=0",
      u"000000000000009000",
  };
  EXPECT_EQ(tokens, expected);
}

TEST(LaunchText, EveryLineIsNeverEmptyWhateverTheSettings) {
  LaunchTextInput in;
  in.workingDirectory = u"/home/u/demo/";
  in.interpreter = u"/usr/bin/python3";
  in.runInShell = true;
  in.debugRemotely = true;
  auto r = BuildLaunchText(in);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.text.front(), u'\n');
  // One feed at the start and one after each of the eleven lines.
  EXPECT_EQ(std::count(r.text.begin(), r.text.end(), u'\n'), 12);
  auto tokens = Tokens(u"host " + r.text);
  ASSERT_EQ(tokens.size(), 12u);
  EXPECT_EQ(tokens[6], u" ");
  EXPECT_EQ(tokens[7], u" ");
  EXPECT_EQ(tokens[8], u" ");
  EXPECT_EQ(tokens[9], u"shell");
  EXPECT_EQ(tokens[10], u"DebugRemote=1");
  EXPECT_EQ(tokens[11], u"000000000000000000");
}

// Always eighteen digits; a minus sign comes in front of them and makes the result one character
// longer.
TEST(LaunchText, ListenerPortFormats) {
  EXPECT_EQ(FormatListenerPort(9000), u"000000000000009000");
  EXPECT_EQ(FormatListenerPort(0), u"000000000000000000");
  EXPECT_EQ(FormatListenerPort(-25536), u"-000000000000025536");
}

TEST(LaunchText, RefusesWhatTheHostCouldNotReadBack) {
  auto in = DemoInput();
  in.interpreter.clear();
  EXPECT_FALSE(BuildLaunchText(in));
  EXPECT_EQ(BuildLaunchText(in).error, "Python interpreter location not specified.");

  in = DemoInput();
  in.workingDirectory.clear();
  EXPECT_FALSE(BuildLaunchText(in));

  in = DemoInput();
  // The line feed would split the arguments into two tokens and shift everything after them, so
  // the text is refused, left empty, and the error names the setting.
  in.scriptArgs = u"a\nb";
  auto r = BuildLaunchText(in);
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.text.empty());
  EXPECT_NE(r.error.find("script arguments"), std::string::npos);
}
