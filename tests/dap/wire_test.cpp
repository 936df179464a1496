// The DAP wire shared by the debug host and the debugger: framing, the endpoint
// text, tokens, and the launch text as the host reads it back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "debughost/dap/wire/connection.h"
#include "debughost/dap/wire/endpoint.h"
#include "debughost/dap/wire/framing.h"
#include "debughost/dap/wire/json_text.h"
#include "common/text.h"
#include "debughost/session/launch_parameters.h"
#include "host/debugger/launch_settings.h"
#include "host/debugger/output_ports.h"
#include "platform/win/codepage.h"
#include "platform/win/command_line.h"
#include "tests/support/test_env.h"

namespace {

using kx::dap::Json;
using kx::dap::MessageReader;

// The shared framing reads the bytes (tests/common); DAP takes only objects. A
// broken message is skipped and reported, and the message after it still comes.
TEST(DapFraming, BrokenInputIsSkippedAndReportedNotGuessed) {
  const char* cases[] = {
      "X-Other: 1\r\n\r\n{}",                 // no length
      "Content-Length: 1x\r\n\r\n",           // bad number
      "Content-Length: -4\r\n\r\n",           // negative
      "Content-Length: 5\r\n\r\n[1,2]",       // not an object
      "Content-Length: 3\r\n\r\n\"x\"",       // a string, not an object
      "Content-Length: 3\r\n\r\n{x}",         // not JSON
      "Content-Length: 999999999999\r\n\r\n",  // past the limit
  };
  for (const char* input : cases) {
    MessageReader reader;
    std::vector<std::string> faults;
    reader.OnFault([&](const std::string& what) { faults.push_back(what); });
    reader.Feed(std::string(input) + kx::dap::Frame(Json{{"seq", 7}}));
    auto m = reader.Next();
    ASSERT_TRUE(m) << input;
    EXPECT_EQ((*m)["seq"], 7) << input;
    EXPECT_FALSE(faults.empty()) << input;
  }
  // The same, read as text first and parsed apart (as the adapter reads its host).
  for (const char* input : cases) {
    MessageReader reader;
    std::vector<std::string> faults;
    reader.OnFault([&](const std::string& what) { faults.push_back(what); });
    reader.Feed(std::string(input) + kx::dap::Frame(Json{{"seq", 7}}));
    std::optional<Json> m;
    while (!m) {
      std::optional<std::string> text = reader.NextText();
      ASSERT_TRUE(text) << input;
      m = reader.Parse(*text);
    }
    EXPECT_EQ((*m)["seq"], 7) << input;
    EXPECT_FALSE(faults.empty()) << input;
    EXPECT_FALSE(reader.NextText()) << input;
  }
  MessageReader reader;
  reader.Feed(kx::dap::Frame(Json{{"seq", 1}}) + "Content-Length: 2\r\n\r\n{");
  auto m = reader.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["seq"], 1);
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.Empty());  // the connection reports a stream cut inside a message
}

// Text written straight reads back as the text it was, any text: bad parts become
// U+FFFD as the code page conversion makes them, valid text is written as the JSON
// library writes it.
TEST(JsonText, StringsReadBackAsTheirText) {
  const std::string utf8Cases[] = {
      "", "plain", "quote \" back \\ slash /", "\n\r\t\b\f\x01\x1f\x7f", "caf\xc3\xa9 \xe4\xb8\xad",
      "\xf0\x9f\x98\x80 beyond U+FFFF",
      "bad \xff byte", "cut \xe4\xb8", "\xe4\xb8 cut before", "overlong \xc0\xaf", "surrogate \xed\xa0\x80",
      "\xf4\x90\x80\x80 past U+10FFFF",
  };
  for (const std::string& in : utf8Cases) {
    std::string out = "x";
    kx::dap::AppendJsonString(&out, in);
    ASSERT_EQ(out[0], 'x');
    const Json read = Json::parse(out.substr(1));
    EXPECT_EQ(read.get<std::string>(), win::Utf16ToUtf8(win::Utf8ToUtf16(in))) << in;
    if (win::Utf16ToUtf8(win::Utf8ToUtf16(in)) == in) {
      EXPECT_EQ(out.substr(1), Json(in).dump()) << in;
    }
  }
  const std::u16string wideCases[] = {
      u"", u"caf\u00e9 \"\\\n", u"\U0001F600", std::u16string(1, char16_t(0xD800)) + u"lone high",
      u"lone low " + std::u16string(1, char16_t(0xDC00)), std::u16string(1, char16_t(0xDBFF)),
  };
  for (const std::u16string& in : wideCases) {
    std::string out;
    kx::dap::AppendJsonString(&out, in);
    EXPECT_EQ(Json::parse(out).get<std::string>(), win::Utf16ToUtf8(in));
  }
}

// The adapter reads only the envelope of a large answer: the members it finds must be
// those of the parsed object, and anything that is not one object is left to the parser.
TEST(JsonText, ObjectScanFindsTheTopLevelMembersOrRefuses) {
  const char* objects[] = {
      "{}",
      " { } ",
      R"({"seq":3,"type":"response","body":{"variables":[{"name":"a}\"],","value":"{["}]},"success":true})",
      "{ \"a\" : [ 1 , -2.5e3 , null , true , false , { } , [ ] ] ,\n\"b\":\"\\u00e9\"\t}",
  };
  for (const char* text : objects) {
    std::vector<kx::dap::JsonMember> members;
    ASSERT_TRUE(kx::dap::ScanJsonObject(text, &members)) << text;
    const Json parsed = Json::parse(text);
    ASSERT_EQ(members.size(), parsed.size()) << text;
    for (const kx::dap::JsonMember& m : members)
      EXPECT_EQ(Json::parse(m.value), parsed.at(std::string(m.name))) << text << " " << m.name;
  }
  const char* refused[] = {
      "", "[1]", "\"x\"", "{", "{\"a\":}", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":\"x}", "{\"a\":1} x",
      R"({"a\u0062":1})", "{\"a\":[1,}", "{\"a\":{\"b\"}}", "{\"a\":\"\x01\"}", "{\"a\":1}}", "{a:1}",
  };
  for (const char* text : refused) {
    std::vector<kx::dap::JsonMember> members;
    EXPECT_FALSE(kx::dap::ScanJsonObject(text, &members)) << text;
  }
}

// Messages written as text get this end's next number like any other.
TEST(JsonText, MessagesWrittenAsTextAreNumberedAndFramed) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  kx::dap::Connection connection(fds[0], fds[1]);
  EXPECT_EQ(connection.Write(Json{{"type", "event"}}), 1);
  EXPECT_EQ(connection.WriteText(R"({"type":"response","success":true})"), 2);
  EXPECT_EQ(connection.WriteText("{ }"), 3);
  EXPECT_EQ(connection.WriteWithBody(Json{{"type", "response"}}, R"({"variables":[1,2]})"), 4);
  EXPECT_EQ(connection.WriteWithBody(Json::object(), "[]"), 5);
  std::vector<Json> read;
  while (read.size() < 5) {
    ASSERT_TRUE(connection.ReadAvailable());
    while (auto m = connection.TakeMessage()) read.push_back(*m);
  }
  EXPECT_EQ(read[1], Json::parse(R"({"seq":2,"type":"response","success":true})"));
  EXPECT_EQ(read[2], Json::parse(R"({"seq":3})"));
  EXPECT_EQ(read[3], Json::parse(R"({"seq":4,"type":"response","body":{"variables":[1,2]}})"));
  EXPECT_EQ(read[4], Json::parse(R"({"seq":5,"body":[]})"));
}

// Answers and shape checks take whatever a peer sent without throwing.
TEST(DapMessages, WronglyTypedFieldsAreNamedNotThrown) {
  struct Case {
    Json request;
    const char* field;  // named in the error; nullptr: no error
  } cases[] = {
      {Json{{"seq", "x"}, {"type", "request"}, {"command", "threads"}}, "seq"},
      {Json{{"seq", nullptr}, {"type", "request"}, {"command", "threads"}}, "seq"},
      {Json{{"seq", -1}, {"type", "request"}, {"command", "threads"}}, "seq"},
      {Json{{"seq", 1}, {"type", "request"}, {"command", 5}}, "command"},
      {Json{{"seq", 1}, {"type", "request"}}, "command"},
      {Json{{"seq", 1}, {"type", "request"}, {"command", "launch"}, {"arguments", "yes"}}, "arguments"},
      {Json{{"seq", 1}, {"type", "request"}, {"command", "launch"}, {"arguments", Json::object()}}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string error = kx::dap::RequestShapeError(c.request);
    if (!c.field) {
      EXPECT_EQ("", error) << c.request.dump();
      continue;
    }
    EXPECT_NE(std::string::npos, error.find(std::string("\"") + c.field + "\"")) << c.request.dump();
    const Json answer = kx::dap::MakeErrorResponse(c.request, error);
    EXPECT_TRUE(answer["request_seq"].is_number_integer());
    EXPECT_TRUE(answer["command"].is_string());
  }
}

TEST(DapEndpoint, OnlyLoopbackAddressesWithPortAndToken) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"127.0.0.1:4711:abc", true},
      {"127.1.2.3:1:t:with:colons", true},
      {"10.0.0.1:4711:abc", false},
      {"0.0.0.0:4711:abc", false},
      {"localhost:4711:abc", false},
      {"127.0.0.1:0:abc", false},
      {"127.0.0.1:65536:abc", false},
      {"127.0.0.1:47x1:abc", false},
      {"127.0.0.1:4711:", false},
      {"127.0.0.1:4711", false},
  };
  for (const Case& c : cases) {
    auto e = kx::dap::ParseEndpoint(c.text);
    EXPECT_EQ(c.ok, e.has_value()) << c.text;
  }
  auto e = kx::dap::ParseEndpoint("127.1.2.3:1:t:with:colons");
  ASSERT_TRUE(e);
  EXPECT_EQ("t:with:colons", e->token);
  EXPECT_EQ("127.1.2.3:1:t:with:colons", kx::dap::FormatEndpoint(*e));
}

TEST(DapToken, FreshAndComparedWhole) {
  const std::string a = kx::dap::NewToken(), b = kx::dap::NewToken();
  EXPECT_EQ(64u, a.size());
  EXPECT_NE(a, b);
  EXPECT_TRUE(kx::dap::TokensEqual(a, a));
  EXPECT_FALSE(kx::dap::TokensEqual(a, b));
  EXPECT_FALSE(kx::dap::TokensEqual(a, a.substr(0, 63)));
  EXPECT_FALSE(kx::dap::TokensEqual(a, a + "0"));
  EXPECT_FALSE(kx::dap::TokensEqual(a, ""));
}

TEST(OutputPorts, FourDigitsEachAndDistinct) {
  std::vector<win::TcpListener> held;
  std::set<std::uint16_t> ports;
  for (int i = 0; i < 20; ++i) {
    held.push_back(kx::debugger::ListenOnFourDigitPort());
    const std::uint16_t p = held.back().port();
    EXPECT_GE(p, 1024);
    EXPECT_LE(p, 9999);
    ports.insert(p);
  }
  EXPECT_EQ(20u, ports.size());
}

// What the launcher writes, the host must read back token for token.
TEST(HostLaunchText, HostReadsBackProgramArgumentsAndPorts) {
  namespace fs = std::filesystem;
  const fs::path dir = kxtest::MakeTempDir("launch");
  kx::debugger::LaunchSettings s;
  s.program = dir / "my script.py";
  s.cwd = dir;
  s.python = "/usr/bin/python3";
  s.args = {"plain", "two words", "quote\"d", ""};
  std::string error;
  const std::string text = kx::debugger::BuildHostLaunchText(s, {8008, 1234}, false, &error);
  ASSERT_FALSE(text.empty()) << error;
  auto p = debughost::ParseLaunchParameters("/bin/kxdebughost " + text);
  EXPECT_EQ(12u, p.tokens.size());
  EXPECT_EQ(dir.string() + "/", std::string(kx::TrimBlanks(p.workingDirectory)));
  EXPECT_EQ("/usr/bin/python3", p.interpreter);
  EXPECT_EQ("\"" + s.program.string() + "\" ", p.script);
  EXPECT_EQ(8008, p.stdoutPort);
  EXPECT_EQ(1234, p.stderrPort);
  EXPECT_EQ(0, p.stdinPort);
  EXPECT_EQ(std::string(18, '0'), p.listenerPortText);  // the host's listener picks
  EXPECT_FALSE(p.remote);
  EXPECT_FALSE(p.showConsole);
  // The program's arguments survive the host's Windows-form command line.
  std::vector<std::string> split = win::SplitCommandLine(p.scriptArguments);
  EXPECT_EQ(s.args, split);
}

TEST(HostLaunchText, SettingsFromALaunchRequest) {
  namespace fs = std::filesystem;
  const fs::path dir = kxtest::MakeTempDir("settings");
  kxtest::WriteFile(dir / "a.py", "pass\n");
  std::string error;
  auto s = kx::debugger::ReadLaunchSettings(
      Json{{"program", "a.py"}, {"args", Json::array({"x"})}, {"python", "python3"}}, dir, &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(dir / "a.py", s->program);
  EXPECT_EQ(dir, s->cwd);
  EXPECT_TRUE(s->python.is_absolute());
  EXPECT_TRUE(s->stopOnEntry);
  // A member of the wrong type is refused by its name, never taken for its default.
  const std::pair<Json, const char*> refused[] = {
      {Json{{"program", "a.py"}, {"args", Json::array({1})}}, "\"args\""},
      {Json{{"program", "a.py"}, {"args", 5}}, "\"args\""},
      {Json{{"program", "a.py"}, {"stopOnEntry", "yes"}}, "\"stopOnEntry\""},
      {Json{{"program", 5}}, "\"program\""},
      {Json{{"program", "a.py"}, {"cwd", true}}, "\"cwd\""},
      {Json{{"program", "a.py"}, {"console", "somewhere"}}, "\"console\""},
      {Json{{"program", "a.py"}, {"redirectInput", 1}}, "\"redirectInput\""},
      {Json{{"program", "."}}, "is a directory"},
  };
  for (const auto& [args, text] : refused) {
    EXPECT_FALSE(kx::debugger::ReadLaunchSettings(args, dir, &error)) << args.dump();
    EXPECT_NE(std::string::npos, error.find(text)) << args.dump() << ": " << error;
  }
}

}  // namespace
