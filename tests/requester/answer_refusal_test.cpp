// Answers that would make the XML parser do unbounded work are refused unparsed.
#include <gmock/gmock.h>

#include "requester/requester_calls.h"
#include "tests/requester/fake_server.h"

using json = nlohmann::json;
using kx::requester::RequesterCalls;

namespace {

// Entity l0 is 20 characters long and each further level refers ten times to the one before, so n
// levels expand to 20 times 10 to the power n-1. The body uses only the last entity; levels must
// be at least 1.
std::string Laughs(int levels) {
  std::string dtd = "<!DOCTYPE methodResponse [<!ENTITY l0 \"hahahahahahahahahaha\">";
  for (int i = 1; i < levels; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  return "<?xml version='1.0'?>" + dtd +
         "<methodResponse><params><param><value><struct><member><name>source</name><value>"
         "<string>&l" + std::to_string(levels - 1) +
         ";</string></value></member></struct></value></param></params></methodResponse>";
}

// The same kind of answer without a DTD. It proves that the shape itself is accepted, so a refusal
// must come from what a case adds.
const std::string kPlain =
    "<?xml version='1.0'?><methodResponse><params><param><value><struct><member><name>"
    "source</name><value><string>x</string></value></member></struct></value></param>"
    "</params></methodResponse>";

// A refused answer must give the parse error and leave the caller's string alone; the preset text
// would show a partial write.
void ExpectRefused(RequesterCalls& calls, const std::string& what) {
  std::u16string source = u"unchanged";
  EXPECT_FALSE(calls.GetSourceCode(u"/a.py", &source)) << what;
  EXPECT_EQ(calls.error().code, -503) << what;
  EXPECT_EQ(calls.error().text, "Errors encountered during parse") << what;
  EXPECT_EQ(source, u"unchanged") << what;
}

TEST(AnswerRefusal, EntityExpansionFromTheServiceIsAParseError) {
  kxtest::FakeRequesterServer server;
  RequesterCalls calls;
  calls.Connect("localhost", server.port(), u"c");
  // 700 bytes that would expand to 20,000,000 characters.
  server.Answer("Requester.getSourceCode", {{"body", Laughs(7)}});
  ExpectRefused(calls, "entity expansion");
  // Markup characters in the text itself are escaped on the wire and stay text.
  server.Answer("Requester.getSourceCode", {{"result", {{"source", "<!DOCTYPE x>\n&amp;"}}}});
  std::u16string source;
  // The same client succeeds right after the refusal, so one refused answer does not spoil the
  // next call.
  ASSERT_TRUE(calls.GetSourceCode(u"/a.py", &source)) << calls.error().text;
  EXPECT_EQ(source, u"<!DOCTYPE x>\n&amp;");
}

TEST(AnswerRefusal, DocumentTypeDeclarationsInAnyEncodingAreRefused) {
  // Turns ASCII text into little-endian UTF-16 with its byte-order mark. The zero after each
  // character hides the declaration from a plain byte search.
  auto wide = [](const std::string& narrow) {
    std::string out = "\xFF\xFE";
    for (char c : narrow) out += {c, '\0'};
    return out;
  };
  // The last case holds no DTD at all and is refused as well, so here the encoding alone is
  // enough. In the second, substr(21) drops the XML declaration, which is 21 characters long.
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"deep entity expansion", Laughs(10)},
      {"external definitions",
       "<?xml version='1.0'?><!DOCTYPE methodResponse SYSTEM \"file:///etc/passwd\">" +
           kPlain.substr(21)},
      {"UTF-16 entity expansion", wide(Laughs(7))},
      {"UTF-16 without a declaration", wide(kPlain)},
  };
  RequesterCalls calls;
  std::string answer;
  // The transport reads answer by reference, so assigning to it sets the next reply without a
  // server.
  calls.SetTransport([&](std::string_view) { return answer; });
  for (const auto& c : cases) {
    answer = c.body;
    ExpectRefused(calls, c.what);
  }
  answer = kPlain;
  std::u16string source;
  ASSERT_TRUE(calls.GetSourceCode(u"/a.py", &source)) << calls.error().text;
  EXPECT_EQ(source, u"x");
}

}  // namespace
