// The wire layer against a real XML-RPC peer: what goes out, how results are read,
// and the fault codes and texts of every way a call can fail.
#include <gmock/gmock.h>

#include <cstdlib>

#include "requester/requester_calls.h"
#include "tests/requester/fake_server.h"

using json = nlohmann::json;
using kx::requester::FrameRecord;
using kx::requester::PropertyRecord;
using kx::requester::RequesterCalls;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Each test gets a fresh service and a client pointed at it. The server is declared before the
// client, so the client is destroyed first, while its peer still exists.
class WireTest : public testing::Test {
 protected:
  explicit WireTest(bool keepAlive = false) : server(/*log=*/true, keepAlive) {}
  // SetUp runs after the constructor, when the server can already name its port. The cookie mixes
  // an ASCII letter with characters of two and three UTF-8 bytes, so a wrong conversion from
  // UTF-16 shows up wherever a test compares it.
  void SetUp() override { calls.Connect("localhost", server.port(), u"c\u00e9\u4e2d"); }

  kxtest::FakeRequesterServer server;
  RequesterCalls calls;
};

// The same against a service that closes after each answer (false) and one that
// keeps the connection for the next call (true): the client must work either way.
class TransportTest : public WireTest, public testing::WithParamInterface<bool> {
 protected:
  // GetParam() is static in GoogleTest, so it can be read here although the WithParamInterface
  // base is constructed only after WireTest.
  TransportTest() : WireTest(GetParam()) {}
};

// The lambda turns the parameter into the suffix of the test name, so a failure names the
// connection mode instead of an index.
INSTANTIATE_TEST_SUITE_P(Connection, TransportTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "KeptAlive" : "ClosedEachCall"; });

// Builds one property in the shape the service sends: the short and the full name sit in a struct
// of their own under "name", with value, type and hasChildren beside it. The malformed results
// further down are made by removing or retyping one of these members.
json Prop(const std::string& name, const std::string& full, const std::string& value,
          const std::string& type, bool children) {
  return {{"name", {{"name", name}, {"fullName", full}}},
          {"value", value},
          {"type", type},
          {"hasChildren", children}};
}

// Checks the text mapping alone, without a server. A rewrite depends on the code as well as the
// text: the 404 sentence becomes "HTTP response: 404" under -504 but stays as it is under 7. The
// whole text has to fit the pattern too, since the same sentence with " (extra)" behind it is left
// alone.
TEST(MapLibraryFault, BringsLibraryTextsToTheProtocolWording) {
  struct Case {
    int code;
    const char* library;
    const char* expected;
  } cases[] = {
      {-504, "libcurl failed to execute the HTTP POST transaction, explaining:  Empty reply",
       "Curl error \"Empty reply\""},
      {-500,
       "Curl performed the HTTP POST request, but was unable to say what the HTTP result code "
       "was.  curl_easy_getinfo(CURLINFO_HTTP_CODE) says: oops",
       "Curl error \"oops\""},
      {-504, "HTTP response code is 404, not 200", "HTTP response: 404"},
      {-500, "Could not add header 'Content-Type: text/xml'.  curl_slist_append() failed.",
       "Could not add header."},
      {-500, "Could not create Curl session.  curl_easy_init() failed.",
       "Could not initialize curl"},
      {-509, "XML-RPC response too large.  Our limit is 524288 characters.  We got 600000",
       "XML-RPC response too large"},
      {-503, "Nested data structure too deep.", "Nested data structure too deep."},
      {-503, "Not valid XML.  syntax error", "Errors encountered during parse"},
      {-503, "<methodResponse> must contain <params> or <fault>, but contains <foo>.",
       "Expected <params> or <fault> in <methodResponse>"},
      // Texts the protocol does not name stay as the library gives them.
      {-503, "Contains 2 items.  It should have 1.", "Contains 2 items.  It should have 1."},
      {-504, "HTTP response code is 404, not 200 (extra)", "HTTP response code is 404, not 200 (extra)"},
      {7, "HTTP response code is 404, not 200", "HTTP response code is 404, not 200"},
  };
  // Only the text may change in the mapping. The code has to come back as it went in, and the
  // result is marked as a fault even when the text is passed through.
  for (const auto& c : cases) {
    auto e = kx::requester::MapLibraryFault(c.code, c.library);
    EXPECT_TRUE(e.fault);
    EXPECT_EQ(e.code, c.code) << c.library;
    EXPECT_EQ(e.text, c.expected) << c.library;
  }
}

// All rows run through one client and one method, so each row also shows that the failure before
// it left the client usable. A service fault keeps its own code (42), while failures of the
// transport or the parser get negative ones. An HTTP status other than 200 wins over the body: the
// row with status 500 reports -504, not the fault 3 it carries.
TEST_P(TransportTest, FailureTable) {
  struct Case {
    const char* what;
    json answer;
    int code;
    std::string text;
  } cases[] = {
      {"status 404", {{"status", 404}, {"result", json::object()}}, -504, "HTTP response: 404"},
      {"status 500 with a fault", {{"status", 500}, {"fault", {3, "x"}}}, -504,
       "HTTP response: 500"},
      {"600 kB", {{"sized", 600000}}, -509, "XML-RPC response too large"},
      {"one byte over", {{"sized", 524289}}, -509, "XML-RPC response too large"},
      {"65 levels", {{"nest", 63}}, -503, "Nested data structure too deep."},
      {"not XML", {{"body", "hello world"}}, -503, "Errors encountered during parse"},
      {"empty body", {{"body", ""}}, -503, "Errors encountered during parse"},
      {"mismatched tags",
       {{"body", "<?xml version='1.0'?><methodResponse><params><param><value><string>x"
                 "</param></methodResponse>"}},
       -503, "Errors encountered during parse"},
      {"neither params nor fault",
       {{"body", "<?xml version='1.0'?><methodResponse><foo/></methodResponse>"}}, -503,
       "Expected <params> or <fault> in <methodResponse>"},
      {"fault", {{"fault", {42, "no such frame \u00e9"}}}, 42, "no such frame \u00e9"},
      {"dropped connection", {{"drop", true}}, -504, "Curl error \"Empty reply from server\""},
  };
  for (const auto& c : cases) {
    // ResumeExecution has no output value, so the return value and error() are all a caller has to
    // tell these failures apart.
    server.Answer("Requester.resumeExecution", c.answer);
    EXPECT_FALSE(calls.ResumeExecution(4)) << c.what;
    EXPECT_TRUE(calls.error().fault) << c.what;
    EXPECT_EQ(calls.error().code, c.code) << c.what;
    EXPECT_EQ(calls.error().text, c.text) << c.what;
  }
}

// The accepting side of the two limits in FailureTable. An answer of 524288 passes where 524289
// fails, and "nest" 62 passes where 63 fails; the nesting is two levels deeper than the number
// given, so the limit lies at 64 levels.
TEST_P(TransportTest, LimitsAcceptTheirBoundary) {
  server.Answer("Requester.getSourceCode", {{"sized", 524288}});
  std::u16string source;
  ASSERT_TRUE(calls.GetSourceCode(u"/a.py", &source)) << calls.error().text;
  // A lower bound instead of an exact length: it leaves 4288 of the 524288 for the part of the
  // answer that is not source text, yet would still catch a truncated string.
  EXPECT_GT(source.size(), 520000u);
  EXPECT_FALSE(calls.error().fault);

  server.Answer("Requester.resumeExecution", {{"nest", 62}});  // 64 levels
  EXPECT_TRUE(calls.ResumeExecution(1)) << calls.error().text;
}

TEST_P(TransportTest, ErrorStateIsResetByTheNextCall) {
  server.Answer("Requester.hello", {{"status", 404}, {"result", json::object()}});
  // Starts as true so that a client writing false on failure would be noticed.
  bool alive = true;
  EXPECT_FALSE(calls.Hello(&alive));
  EXPECT_TRUE(alive);  // out value untouched on failure
  server.Result("Requester.hello", {{"status", "hello"}});
  EXPECT_TRUE(calls.Hello(&alive));
  EXPECT_TRUE(alive);
  // A success has to clear all three parts of the error. A leftover code or text from the 404
  // would make a caller who reads error() later report a failure that is over.
  EXPECT_FALSE(calls.error().fault);
  EXPECT_EQ(calls.error().code, 0);
  EXPECT_EQ(calls.error().text, "");
}

// None of these endpoints can be reached: a port nobody listens on, a port that is not a number,
// an empty machine and port, and a name under .invalid, a top-level domain reserved so that it
// does not resolve.
TEST(WireEndpoint, UnreachableOrInvalidEndpointsFailWithCurlErrors) {
  struct Case {
    std::string machine, port;
  } cases[] = {{"127.0.0.1", kxtest::UnusedPort()}, {"localhost", "abc"}, {"", ""},
               {"no-such-host.invalid", "80"}};
  for (const auto& c : cases) {
    RequesterCalls calls;
    calls.Connect(c.machine, c.port, u"k");
    EXPECT_EQ(calls.url(), "http://" + c.machine + ":" + c.port + "/RPC2");
    bool alive = false;
    EXPECT_FALSE(calls.Hello(&alive)) << c.machine << ":" << c.port;
    EXPECT_EQ(calls.error().code, -504) << c.machine << ":" << c.port;
    // The words between the quotes come from libcurl and differ with the cause and the library
    // version, so only the frame around them is checked.
    EXPECT_THAT(calls.error().text, StartsWith("Curl error \"")) << calls.error().text;
    EXPECT_EQ(calls.error().text.back(), '"');
  }
}

// Compares the "peer" number the server records for each request: two calls with the same number
// came over the same connection. With the parameter true the number must stay the same until the
// service closes; with false it must change between calls.
TEST_P(TransportTest, KeptConnectionIsReusedAndReopenedWhenTheServiceDropsIt) {
  server.Result("Requester.hello", {{"status", "hello"}});
  bool alive = false;
  // Clears the flag before each call, so a true afterwards comes from this answer and not from the
  // one before. Returns the peer number of the request just made.
  auto hello = [&] {
    alive = false;
    EXPECT_TRUE(calls.Hello(&alive)) << calls.error().text;
    EXPECT_TRUE(alive);
    return server.LastRequest()["peer"].get<int>();
  };
  int first = hello(), second = hello();
  // One check for both modes: equality is demanded when the connection is kept and forbidden when
  // it is closed after each answer.
  EXPECT_EQ(first == second, GetParam());
  // A failed call leaves the next one working (on the same connection if kept).
  server.Answer("Requester.hello", {{"status", 404}, {"result", json::object()}});
  // The 404 is a complete HTTP answer, so it gives no reason to drop the connection. The
  // comparison with the first peer number two steps below relies on that.
  EXPECT_FALSE(calls.Hello(&alive));
  // This answer is still delivered in full; the connection is closed behind it. The client can
  // therefore learn of the closing only when it tries to use the connection again.
  server.Answer("Requester.hello", {{"close", true}, {"result", {{"status", "hello"}}}});
  int beforeClose = hello();
  EXPECT_EQ(beforeClose == first, GetParam());
  // The service closed the kept connection without saying so: a new one is made.
  int afterClose = hello();
  // Has to hold in both modes. For the kept connection it also means that the client recovers by
  // itself, because hello() expects the call to succeed and not to report the stale connection as
  // an error.
  EXPECT_NE(afterClose, beforeClose);
}

// The variables name a proxy on a port without a listener, so a client that obeyed them would fail
// to connect. Success proves that it went to the server directly.
TEST_F(WireTest, ProxiesNamedInTheEnvironmentAreNotUsed) {
  server.Result("Requester.hello", {{"status", "hello"}});
  std::string proxy = "http://127.0.0.1:" + kxtest::UnusedPort();
  const char* vars[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
  for (const char* v : vars) setenv(v, proxy.c_str(), 1);
  bool alive = false;
  EXPECT_TRUE(calls.Hello(&alive)) << calls.error().text;
  // The environment belongs to the whole process, so the variables are removed before the
  // remaining checks. The check on Hello above has to stay an EXPECT: an ASSERT would return early
  // and leave the dead proxy set for later tests.
  for (const char* v : vars) unsetenv(v);
  EXPECT_TRUE(alive);
  // A request meant for a proxy would carry the full URL here; the bare path is what a client
  // sends to the server itself.
  EXPECT_EQ(server.LastRequest()["path"], "/RPC2");
}

// Members after the cookie, as [name, type, value] in wire order.
struct Sent {
  const char* method;
  // Takes the client as an argument, so the table can be built first and the loop below supplies
  // the connected one. Outputs land in locals of the test that the lambdas capture by reference.
  std::function<bool(RequesterCalls&)> call;
  json members;
};

// Pins down the request side of the protocol: method name, member names, their order and their
// XML-RPC types. Renaming or reordering a member in the client breaks the matching row here.
TEST_F(WireTest, EachMethodSendsItsStructInOrder) {
  std::u16string text;
  std::vector<PropertyRecord> props;
  std::vector<FrameRecord> frames;
  PropertyRecord prop;
  std::int32_t n = 0;
  bool flag = false;
  // One answer serves nearly all methods. It holds the members whose absence would fail a call
  // (propertyInfo, frames, names); a missing number or source is tolerated by the client, so those
  // are left out.
  server.Answer("*", {{"result", {{"propertyInfo", json::array()},
                                  {"frames", json::array()},
                                  {"names", ""}}}});
  // This method expects a single struct under propertyInfo where the others expect an array, so
  // the shared answer would fail it.
  server.Result("Requester.getDebugPropertyInfo", {{"propertyInfo", Prop("a", "a", "1", "int", false)}});
  // Some values are there for their encoding: frame index -1 must keep its sign, the text with
  // "<&>" must survive XML escaping, and true must travel as a boolean with value 1, not as an i4.
  const Sent cases[] = {
      {"Requester.hello", [&](auto& c) { return c.Hello(&flag); }, json::array()},
      {"Requester.getContextNamesAsString",
       [&](auto& c) { return c.GetContextNamesAsString(3, &text); },
       {{"frame_index", "i4", 3}}},
      {"Requester.getContext",
       [&](auto& c) { return c.GetContext(u"Locals", 2, 16, &props); },
       {{"context", "string", "Locals"}, {"frame_index", "i4", 2}, {"radix", "i4", 16}}},
      {"Requester.getChildrenInfos",
       [&](auto& c) { return c.GetChildrenInfos(1, u"a.b", 10, &props); },
       {{"frame_index", "i4", 1}, {"parent_expr", "string", "a.b"}, {"radix", "i4", 10}}},
      {"Requester.getDebugPropertyInfo",
       [&](auto& c) { return c.GetDebugPropertyInfo(-1, u"x[0]", 10, &prop); },
       {{"frame_index", "i4", -1}, {"expr", "string", "x[0]"}, {"radix", "i4", 10}}},
      {"Requester.setDebugProperty",
       [&](auto& c) { return c.SetDebugProperty(0, u"x", u"\u00fc<&>", 16); },
       {{"frame_index", "i4", 0},
        {"lhs", "string", "x"},
        {"rhs", "string", "\u00fc<&>"},
        {"radix", "i4", 16}}},
      {"Requester.getNumFrames", [&](auto& c) { return c.GetNumFrames(&n); }, json::array()},
      {"Requester.getFrames", [&](auto& c) { return c.GetFrames(&frames); }, json::array()},
      {"Requester.resumeExecution", [&](auto& c) { return c.ResumeExecution(2); },
       {{"request", "i4", 2}}},
      {"Requester.addBreakpoint",
       [&](auto& c) { return c.AddBreakpoint(u"file:///home/a.py", 12, true, u"x > 1", &n); },
       {{"file", "string", "file:///home/a.py"},
        {"lineno", "i4", 12},
        {"temporary", "boolean", 1},
        {"cond", "string", "x > 1"}}},
      {"Requester.removeBreakpoint", [&](auto& c) { return c.RemoveBreakpoint(7); },
       {{"breakpointNumber", "i4", 7}}},
      {"Requester.redirectStderr", [&](auto& c) { return c.RedirectStderr(8001); },
       {{"port", "i4", 8001}}},
      {"Requester.redirectStdout", [&](auto& c) { return c.RedirectStdout(8008); },
       {{"port", "i4", 8008}}},
      {"Requester.redirectStdin", [&](auto& c) { return c.RedirectStdin(9); },
       {{"port", "i4", 9}}},
      {"Requester.getSourceCode", [&](auto& c) { return c.GetSourceCode(u"/x/y.py", &text); },
       {{"filename", "string", "/x/y.py"}}},
  };
  for (const auto& c : cases) {
    // Has to be an ASSERT, because the checks below read the last request and would otherwise
    // judge the one sent by the previous row.
    ASSERT_TRUE(c.call(calls)) << c.method << ": " << calls.error().text;
    json req = server.LastRequest();
    EXPECT_EQ(req["method"], c.method);
    EXPECT_EQ(req["path"], "/RPC2");
    // The arguments do not travel as separate parameters: there is exactly one, a struct, and each
    // argument is a member of it.
    ASSERT_EQ(req["params"].size(), 1u) << c.method;
    // The cookie leads the struct in each call, also in those without arguments. The members of
    // the row are appended behind it. Comparing a list of triples makes order and type count,
    // which a comparison of JSON objects would not do for the order.
    json expected = json::array({{"cookie", "string", "c\u00e9\u4e2d"}});
    for (const auto& m : c.members) expected.push_back(m);
    EXPECT_EQ(req["params"][0], expected) << c.method;
  }
  // One request for each row: no call was sent twice and none triggered a further one.
  EXPECT_EQ(server.Requests().size(), std::size(cases));
}

// Looks at the raw request instead of its decoded form, since a parser would hide the declared
// encoding, and the header list shows what libcurl or the XML-RPC library might add unasked.
TEST_P(TransportTest, RequestIsUtf8XmlWithOneContentTypeHeaderAndNoUserAgent) {
  bool alive;
  ASSERT_TRUE(calls.Hello(&alive));
  json req = server.LastRequest();
  EXPECT_THAT(req["body"].get<std::string>(),
              StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  // The raw bytes carry the cookie UTF-8 encoded.
  EXPECT_THAT(req["body"].get<std::string>(), HasSubstr("c\u00e9\u4e2d"));
  int contentType = 0;
  for (const auto& h : req["headers"]) {
    std::string name = h[0];
    // HTTP header names are case-insensitive, so they are compared in lower case. The cast to
    // unsigned char is needed because tolower is undefined for negative values, which a plain char
    // can hold.
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(name, "user-agent");
    // libcurl can add an Expect header to a POST by its own choice, which makes the client wait
    // for an interim answer before it sends the body.
    EXPECT_NE(name, "expect");
    if (name == "content-type") {
      ++contentType;
      EXPECT_EQ(h[1], "text/xml");
    }
  }
  // Counted instead of merely found: a second header beside the one already set would pass the
  // value check above and be noticed only here.
  EXPECT_EQ(contentType, 1);
}

// A second Connect has to replace the address and the cookie together. Sending the new cookie to
// the old service, or the old one to the new service, would fail one of the checks below.
TEST(WireEndpoint, ConnectAgainPointsAtAnotherEndpointWithItsCookie) {
  kxtest::FakeRequesterServer first, second;
  RequesterCalls calls;
  calls.Connect("localhost", first.port(), u"one");
  bool alive;
  ASSERT_TRUE(calls.Hello(&alive));
  calls.Connect("127.0.0.1", second.port(), u"two");
  ASSERT_TRUE(calls.Hello(&alive));
  // Exactly one request at the first server shows that the second call did not go there as well.
  EXPECT_EQ(first.Requests().size(), 1u);
  // The indexes pick the first parameter, its first member (the cookie) and the third item of that
  // triple, which is the value.
  EXPECT_EQ(first.LastRequest()["params"][0][0][2], "one");
  EXPECT_EQ(second.LastRequest()["params"][0][0][2], "two");
}

// A missing scalar is no failure: an absent status reads as not alive and an absent number as -1,
// with the call still succeeding. A member of the wrong type is treated differently and fails, see
// MalformedResultsFailTheCall. The row with 70000 needs more than 16 bits, and "hello " with a
// trailing space shows that the status is compared exactly.
TEST_F(WireTest, ScalarResultsAndTheirMissingMembers) {
  struct Case {
    const char* what;
    const char* method;
    json result;
    std::int32_t expected;  // hello: 1/0; others the number
  } cases[] = {
      {"hello", "Requester.hello", {{"status", "hello"}, {"extra", 1}}, 1},
      {"other status", "Requester.hello", {{"status", "bye"}}, 0},
      {"status missing", "Requester.hello", json::object(), 0},
      {"almost hello", "Requester.hello", {{"status", "hello "}}, 0},
      {"frames", "Requester.getNumFrames", {{"numFrames", 70000}}, 70000},
      {"numFrames missing", "Requester.getNumFrames", {{"x", 3}}, -1},
      {"breakpoint", "Requester.addBreakpoint", {{"breakpointNumber", 5}}, 5},
      {"breakpointNumber missing", "Requester.addBreakpoint", json::object(), -1},
  };
  for (const auto& c : cases) {
    server.Result(c.method, c.result);
    // No row expects 12345, so a call that reports success without writing its result is caught.
    std::int32_t got = 12345;
    bool ok;
    if (std::string(c.method) == "Requester.hello") {
      bool alive = false;
      ok = calls.Hello(&alive);
      got = alive;
    } else if (std::string(c.method) == "Requester.getNumFrames") {
      ok = calls.GetNumFrames(&got);
    } else {
      ok = calls.AddBreakpoint(u"f", 1, false, u"", &got);
    }
    ASSERT_TRUE(ok) << c.what << ": " << calls.error().text;
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// The two text methods differ when their member is missing: the source becomes empty and the call
// succeeds, whereas missing names fail the call, as the malformed results show.
TEST_F(WireTest, TextResults) {
  std::u16string text = u"unchanged";
  server.Result("Requester.getSourceCode", {{"source", "print('\u00e9')\n"}, {"x", 1}});
  ASSERT_TRUE(calls.GetSourceCode(u"a.py", &text));
  EXPECT_EQ(text, u"print('\u00e9')\n");
  // Also checks that the output is overwritten: the text still holds the source from the call
  // before, and keeping it would show the wrong file.
  server.Result("Requester.getSourceCode", json::object());
  ASSERT_TRUE(calls.GetSourceCode(u"a.py", &text));
  EXPECT_EQ(text, u"");
  server.Result("Requester.getContextNamesAsString", {{"names", "Locals\nGlobals"}});
  ASSERT_TRUE(calls.GetContextNamesAsString(0, &text));
  EXPECT_EQ(text, u"Locals\nGlobals");
}

// The second entry has different values for name and fullName and characters outside ASCII in
// both, so swapped or wrongly decoded members are noticed. The unknown member "extra" must not
// disturb the reading.
TEST_F(WireTest, PropertyListIsReadInOrder) {
  server.Result("Requester.getContext",
                {{"propertyInfo",
                  {Prop("x", "x", "1", "int", false), Prop("\u4e2d", "d['\u4e2d']", "[1]", "list", true)}},
                 {"extra", "ignored"}});
  std::vector<PropertyRecord> props;
  ASSERT_TRUE(calls.GetContext(u"Locals", 0, 10, &props)) << calls.error().text;
  // Stops the test on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].name, u"x");
  EXPECT_EQ(props[0].fullName, u"x");
  EXPECT_EQ(props[0].value, u"1");
  EXPECT_EQ(props[0].type, u"int");
  EXPECT_FALSE(props[0].hasChildren);
  EXPECT_EQ(props[1].name, u"\u4e2d");
  EXPECT_EQ(props[1].fullName, u"d['\u4e2d']");
  EXPECT_TRUE(props[1].hasChildren);
}

TEST_F(WireTest, FramesWithAndWithoutData) {
  server.Result("Requester.getFrames",
                {{"frames",
                  {{{"file", "/a.py"}, {"lineno", 3}, {"where", "f"}, {"other", 9}},
                   {{"file", "/b.py"},
                    {"lineno", 7},
                    {"where", "<module>"},
                    {"data", {{"file", "/c.py"}, {"lineno", 8}, {"where", "g"}}}}}}});
  std::vector<FrameRecord> frames;
  ASSERT_TRUE(calls.GetFrames(&frames)) << calls.error().text;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].file, u"/a.py");
  EXPECT_EQ(frames[0].lineno, 3);
  EXPECT_EQ(frames[0].where, u"f");
  EXPECT_EQ(frames[0].data.file, u"");
  EXPECT_EQ(frames[0].data.lineno, 0);
  EXPECT_EQ(frames[0].data.where, u"");
  EXPECT_EQ(frames[1].data.file, u"/c.py");
  EXPECT_EQ(frames[1].data.lineno, 8);
  EXPECT_EQ(frames[1].data.where, u"g");
}

// Results that the client rejects as a whole rather than show something made up.
TEST_F(WireTest, MalformedResultsFailTheCall) {
  json good = Prop("x", "x", "1", "int", false);
  // Works on a copy, so the valid property stays intact for the other rows and each variant is
  // wrong in one respect only.
  auto without = [&](const char* member) {
    json p = good;
    p.erase(member);
    return p;
  };
  json noFullName = good;
  noFullName["name"].erase("fullName");
  json childrenAsText = good;
  childrenAsText["hasChildren"] = "yes";
  json valueAsInt = good;
  valueAsInt["value"] = 1;
  // In the row "entry without name" a valid entry comes before the broken one. The list must still
  // come back empty, so one bad entry rejects the entire result and not just itself.
  struct Case {
    const char* what;
    const char* method;
    json result;
  } cases[] = {
      {"result not a struct", "Requester.getContext", json::array({1})},
      {"propertyInfo missing", "Requester.getContext", json::object()},
      {"propertyInfo not an array", "Requester.getContext", {{"propertyInfo", good}}},
      {"entry without name", "Requester.getContext", {{"propertyInfo", {good, without("name")}}}},
      {"entry without value", "Requester.getChildrenInfos", {{"propertyInfo", {without("value")}}}},
      {"entry without type", "Requester.getContext", {{"propertyInfo", {without("type")}}}},
      {"entry without hasChildren", "Requester.getContext",
       {{"propertyInfo", {without("hasChildren")}}}},
      {"entry without fullName", "Requester.getContext", {{"propertyInfo", {noFullName}}}},
      {"hasChildren as text", "Requester.getContext", {{"propertyInfo", {childrenAsText}}}},
      {"value as int", "Requester.getContext", {{"propertyInfo", {valueAsInt}}}},
      {"single propertyInfo missing", "Requester.getDebugPropertyInfo", json::object()},
      {"single entry without type", "Requester.getDebugPropertyInfo",
       {{"propertyInfo", without("type")}}},
      {"names missing", "Requester.getContextNamesAsString", json::object()},
      {"names as int", "Requester.getContextNamesAsString", {{"names", 3}}},
      {"status as int", "Requester.hello", {{"status", 1}}},
      {"hello result not a struct", "Requester.hello", "hello"},
      {"numFrames as text", "Requester.getNumFrames", {{"numFrames", "3"}}},
      {"breakpointNumber as text", "Requester.addBreakpoint", {{"breakpointNumber", "3"}}},
      {"source as int", "Requester.getSourceCode", {{"source", 3}}},
      {"frames missing", "Requester.getFrames", json::object()},
      {"frame without where", "Requester.getFrames",
       {{"frames", {{{"file", "/a.py"}, {"lineno", 3}}}}}},
      {"frame data incomplete", "Requester.getFrames",
       {{"frames", {{{"file", "/a.py"}, {"lineno", 3}, {"where", "f"}, {"data", {{"file", "/b"}}}}}}}},
  };
  for (const auto& c : cases) {
    server.Result(c.method, c.result);
    std::string m = c.method;
    std::vector<PropertyRecord> props;
    std::vector<FrameRecord> frames;
    // The outputs start with recognizable values, so any write by a failed call shows. The flag
    // starts as true because a false could not be told from a client that clears it.
    PropertyRecord prop{u"keep", u"keep", u"keep", u"keep", true};
    std::u16string text = u"keep";
    std::int32_t n = 99;
    bool flag = true;
    // The last branch is taken for any name not listed before it. A row for a further method needs
    // its own branch here, or it would quietly call GetFrames.
    bool ok = m == "Requester.getContext"             ? calls.GetContext(u"L", 0, 10, &props)
              : m == "Requester.getChildrenInfos"     ? calls.GetChildrenInfos(0, u"a", 10, &props)
              : m == "Requester.getDebugPropertyInfo" ? calls.GetDebugPropertyInfo(0, u"a", 10, &prop)
              : m == "Requester.getContextNamesAsString" ? calls.GetContextNamesAsString(0, &text)
              : m == "Requester.hello"                ? calls.Hello(&flag)
              : m == "Requester.getNumFrames"         ? calls.GetNumFrames(&n)
              : m == "Requester.addBreakpoint"        ? calls.AddBreakpoint(u"f", 1, false, u"", &n)
              : m == "Requester.getSourceCode"        ? calls.GetSourceCode(u"f", &text)
                                                      : calls.GetFrames(&frames);
    EXPECT_FALSE(ok) << c.what;
    // The HTTP exchange and the XML are fine in these rows; the client itself has to raise the
    // fault, with some text to show. The exact code and wording are left open.
    EXPECT_TRUE(calls.error().fault) << c.what;
    EXPECT_FALSE(calls.error().text.empty()) << c.what;
    // Both lists start empty, so this catches a client that appends entries as it reads and then
    // fails halfway.
    EXPECT_TRUE(props.empty() && frames.empty()) << c.what;
    EXPECT_EQ(prop.name, u"keep") << c.what;
    EXPECT_EQ(text, u"keep") << c.what;
    EXPECT_EQ(n, 99) << c.what;
    EXPECT_TRUE(flag) << c.what;
  }
}

}  // namespace
