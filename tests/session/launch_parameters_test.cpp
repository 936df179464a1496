// Reading the launch tokens and building the Python command line from them.
#include <gtest/gtest.h>

#include "debughost/session/handshake.h"
#include "debughost/session/launch_parameters.h"
#include "debughost/session/python_command.h"

namespace debughost {
namespace {

// The launcher's own example: eleven lines after the host's path.
constexpr char kExample[] =
    "\"C:\\Kestrix\\kxdebughost.exe\" \n"
    "C:\\Work\\Demo\\\n"
    "C:\\Python22\\python.exe\n"
    " -v \n"
    "\"C:\\Work\\Demo\\main.py\" \n"
    "-x \n"
    " Redirectstdout 8008\n"
    " \n"
    " Redirectstderr 8001\n"
    "env\n"
    "DebugRemote=0\n"
    "000000000000009000\n";

TEST(LaunchParameters, ReadsTheLaunchersExample) {
  LaunchParameters p = ParseLaunchParameters(kExample);
  // Twelve line feeds close twelve tokens; the last one opens no empty thirteenth.
  ASSERT_EQ(p.tokens.size(), 12u);
  EXPECT_EQ(p.Token(0), "\"C:\\Kestrix\\kxdebughost.exe\" ");
  EXPECT_EQ(p.workingDirectory, "C:\\Work\\Demo\\");
  EXPECT_EQ(p.interpreter, "C:\\Python22\\python.exe");
  // Blanks around a token are kept: the command line is joined from these texts and has no other
  // separator there.
  EXPECT_EQ(p.interpreterOptions, " -v ");
  EXPECT_EQ(p.script, "\"C:\\Work\\Demo\\main.py\" ");
  EXPECT_EQ(p.scriptArguments, "-x ");
  EXPECT_EQ(p.stdoutPort, 8008);
  EXPECT_EQ(p.stdinPort, 0);
  EXPECT_EQ(p.stderrPort, 8001);
  EXPECT_FALSE(p.showConsole);
  EXPECT_FALSE(p.remote);
  EXPECT_EQ(p.listenerPort, 9000);
  EXPECT_EQ(p.listenerPortText, "000000000000009000");
}

TEST(LaunchParameters, RunsOfLineFeedsCountAsOneAndMissingTokensAreEmpty) {
  // Empty lines vanish, so an unused token has to be written as a blank; left empty, it would pull
  // each later token one place down.
  LaunchParameters p = ParseLaunchParameters("host\n\n\nC:\\w\\\n\npython\n");
  ASSERT_EQ(p.tokens.size(), 3u);
  EXPECT_EQ(p.workingDirectory, "C:\\w\\");
  EXPECT_EQ(p.interpreter, "python");
  // Reading past the last token gives an empty text instead of failing, and a port taken from it
  // is 0.
  EXPECT_EQ(p.Token(11), "");
  EXPECT_EQ(p.listenerPort, 0);
  EXPECT_EQ(p.listenerPortText, "");
  EXPECT_EQ(p.stdoutPort, 0);
}

TEST(LaunchParameters, ShellAndRemoteFlagsAreExactTexts) {
  auto with = [](const char* t9, const char* t10) {
    // Token 0 is "h", 1 to 5 are the digits and 6 to 8 the blanks, so t9 and t10 land where the
    // two flags are read.
    std::string text = "h\n1\n2\n3\n4\n5\n \n \n \n";
    return ParseLaunchParameters(text + t9 + "\n" + t10 + "\n" + "000000000000009000\n");
  };
  EXPECT_TRUE(with("shell", "DebugRemote=1").showConsole);
  EXPECT_TRUE(with("shell", "DebugRemote=1").remote);
  // Case counts: a capital S is enough to leave the console off.
  EXPECT_FALSE(with("Shell", "DebugRemote=0").showConsole);
  EXPECT_FALSE(with("env", "DebugRemote=0").remote);
  EXPECT_FALSE(with("env", "debugremote=1").remote);
}

TEST(LaunchParameters, RedirectPortsComeFromTheLastFourCharacters) {
  struct Case {
    const char* token;
    std::uint16_t port;
  } cases[] = {
      {" Redirectstdout 8008", 8008},
      {" Redirectstdout 12345", 2345},  // five digits: only the last four count
      {" ", 0},                         // a single blank: not redirected
      {"7", 0},                         // one character is not enough
      {"42", 42},                       // shorter than four: all of it
      {" Redirectstdout ab12", 0},      // not a number where the digits should be
      {"x 9000", 9000},
  };
  // The word before the digits is not checked, as "x 9000" shows; the stream follows from the
  // token's place alone: 6 for stdout, 7 for stdin, 8 for stderr.
  for (const Case& c : cases) EXPECT_EQ(RedirectPort(c.token), c.port) << c.token;
}

TEST(LaunchParameters, ListenerPortIsCutToSixteenBits) {
  struct Case {
    const char* text;
    std::uint16_t port;
  } cases[] = {
      {"000000000000009000", 9000},
      {"000000000000000000", 0},
      {"-00000000000025536", 40000},  // a port above 32767 held as a signed 16-bit value
      {"000000000000070000", 4464},
      {"  8080", 8080},
  };
  // The value wraps modulo 65536: -25536 + 65536 = 40000 and 70000 - 65536 = 4464.
  for (const Case& c : cases) EXPECT_EQ(DecimalValue16(c.text), c.port) << c.text;
  // One character is too short to be read as a port.
  EXPECT_EQ(ParseLaunchParameters("h\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n5\n").listenerPort, 0);
}

TEST(PythonCommandLine, IsBuiltPieceByPiece) {
  LaunchParameters p = ParseLaunchParameters(kExample);
  // The builder quotes the interpreter, while the script brings its own quotes. The port text goes
  // in as given, zero padding included.
  EXPECT_EQ(BuildPythonCommandLine(p, "c:\\kestrix\\", p.listenerPortText),
            "\"C:\\Python22\\python.exe\" -v \"c:\\kestrix\\kxcall.py\" localhost "
            "000000000000009000 \"C:\\Work\\Demo\\main.py\" -x ");
  EXPECT_EQ(BuildPythonCommandLine(p, "/opt/kestrix/bin/", "9000"),
            "\"C:\\Python22\\python.exe\" -v \"/opt/kestrix/bin/kxcall.py\" localhost 9000 "
            "\"C:\\Work\\Demo\\main.py\" -x ");
}

TEST(PythonCommandLine, KxcallPathIsTrimmedAndQuotedOnce) {
  // The folder is joined to the file name as it stands, so it has to end with its separator.
  EXPECT_EQ(KxcallArgument("/opt/k/"), "\"/opt/k/kxcall.py\"");
  EXPECT_EQ(KxcallArgument("  /opt/k/"), "\"/opt/k/kxcall.py\"");
  // An opening quote already there is not doubled; only the closing one is added.
  EXPECT_EQ(KxcallArgument("\"/opt/k/"), "\"/opt/k/kxcall.py");
}

TEST(Handshake, SplitsAtTheFirstTwoColons) {
  struct Case {
    const char* text;
    const char* machine;
    const char* port;
    const char* cookie;
  } cases[] = {
      {"127.0.0.1:40123:5f2a", "127.0.0.1", "40123", "5f2a"},
      {"box:1:a:b:c", "box", "1", "a:b:c"},  // the cookie keeps its colons
      {"box:1", "box", "1", ""},
      {"box", "box", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // No text is refused: an incomplete handshake shows only as an empty port or cookie.
    Handshake h = ParseHandshake(c.text);
    EXPECT_EQ(h.machine, c.machine) << c.text;
    EXPECT_EQ(h.port, c.port) << c.text;
    EXPECT_EQ(h.cookie, c.cookie) << c.text;
  }
}

}  // namespace
}  // namespace debughost
