// The rows text a service answers for a listing when asked with `rows`: decoded
// exactly (any text, child counts), refused whole when malformed, and the property
// structs of a service that does not know rows read as before.
#include <gmock/gmock.h>

#include "requester/property_rows.h"
#include "requester/requester_calls.h"
#include "tests/requester/fake_server.h"

using json = nlohmann::json;
using kx::requester::DecodePropertyRows;
using kx::requester::PropertyRecord;
using kx::requester::RequesterCalls;

namespace {

// A row has six fields: name, full name, value, type, flags and child count. The six rows cover a
// null full name, the flag values 0, 1 and 3, JSON escapes, raw UTF-8, split surrogates and loose
// white space.
TEST(PropertyRows, DecodesEveryFieldAndAnyText) {
  const char* text =
      R"([["v",null,"3","int",0,-1],)"
      R"(["d","obj.d","{1: 2}","dict",1,1],)"
      R"(["l","l","[1, 2]","list",3,2],)"
      R"(["e\u00e9\u4e2d","e","'\ud83d\ude00 \"q\" \\ \/ \t\n\r\b\f'","str",0,-1],)"
      "[\"raw\xc3\xa9\xf0\x9f\x98\x80\",null,\"\",\"\",0,-1],"
      R"( [ "half\ud83dx\ude00" , null , "\ud83d\ud83d" , "" , 0 , -1 ] ])";
  std::vector<PropertyRecord> rows;
  std::string error;
  ASSERT_TRUE(DecodePropertyRows(text, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].name, u"v");
  // A null full name means that it equals the name, so "v" is expected in both fields.
  EXPECT_EQ(rows[0].fullName, u"v");
  EXPECT_EQ(rows[0].value, u"3");
  EXPECT_EQ(rows[0].type, u"int");
  EXPECT_FALSE(rows[0].hasChildren);
  EXPECT_EQ(rows[0].childCount, -1);
  EXPECT_EQ(rows[1].fullName, u"obj.d");
  // Flags are bits: 1 means has children and 2 means indexed. This row's 1 gives children without
  // indexing, while the list's 3 gives both.
  EXPECT_TRUE(rows[1].hasChildren);
  EXPECT_EQ(rows[1].childCount, 1);
  EXPECT_FALSE(rows[1].indexed);
  EXPECT_TRUE(rows[2].hasChildren);
  EXPECT_TRUE(rows[2].indexed);
  EXPECT_EQ(rows[2].childCount, 2);
  EXPECT_EQ(rows[3].name, u"e\u00e9\u4e2d");
  EXPECT_EQ(rows[3].value, u"'\U0001F600 \"q\" \\ / \t\n\r\b\f'");
  EXPECT_EQ(rows[4].name, u"raw\u00e9\U0001F600");
  // Half a surrogate pair is no text: each half alone becomes U+FFFD.
  EXPECT_EQ(rows[5].name, u"half\uFFFDx\uFFFD");
  // Two high halves in a row do not pair, and the first must not swallow the second, so two
  // replacement characters come out.
  EXPECT_EQ(rows[5].value, u"\uFFFD\uFFFD");

  // The vector still holds the six rows from above, so finding it empty shows that a successful
  // decode replaces the old contents.
  ASSERT_TRUE(DecodePropertyRows(" [ ] ", &rows, &error)) << error;
  EXPECT_TRUE(rows.empty());
}

TEST(PropertyRows, MalformedTextIsRefusedWhole) {
  // The cases include cut-off text, trailing text, five or seven fields, a number as full name,
  // flags above 3, a count below -1 or too big for 32 bits, an exponent, bad escapes, a bare line
  // feed inside a string and a trailing comma.
  const char* cases[] = {
      "",
      "{}",
      "[",
      R"([["a",null,"1","int",0,-1])",
      R"([["a",null,"1","int",0,-1]] x)",
      R"([["a",null,"1","int",0]])",
      R"([["a",null,"1","int",0,-1,7]])",
      R"([["a",1,"1","int",0,-1]])",
      R"([["a",null,"1","int",4,-1]])",
      R"([["a",null,"1","int",0,-2]])",
      R"([["a",null,"1","int",0,99999999999]])",
      R"([["a",null,"1","int",0,1e3]])",
      R"([["a",null,"1\x","int",0,-1]])",
      R"([["a",null,"\u12","int",0,-1]])",
      "[[\"a\nb\",null,\"1\",\"int\",0,-1]]",
      R"([["a",null,"1","int",0,-1],])",
      R"([["unterminated)",
  };
  for (const char* c : cases) {
    // The vector starts with a marker row. In the case ending in " x" a whole valid row comes
    // before the error, so a decoder that stored rows as it went would lose or add to the marker.
    PropertyRecord kept;
    kept.name = u"keep";
    std::vector<PropertyRecord> rows{kept};
    std::string error;
    EXPECT_FALSE(DecodePropertyRows(c, &rows, &error)) << c;
    EXPECT_FALSE(error.empty()) << c;
    ASSERT_EQ(rows.size(), 1u) << c;
    EXPECT_EQ(rows[0].name, u"keep") << c;
  }
}

TEST(PropertyRows, ListingsAskForRowsAndReadEitherAnswer) {
  kxtest::FakeRequesterServer server;
  RequesterCalls calls;
  calls.Connect("localhost", server.port(), u"c");
  std::vector<PropertyRecord> props;

  server.Result("Requester.getContext", {{"rows", R"([["x",null,"<1> & \u00e9","int",0,-1]])"}});
  ASSERT_TRUE(calls.GetContextRows(u"locals", 2, 10, &props)) << calls.error().text;
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].fullName, u"x");
  EXPECT_EQ(props[0].value, u"<1> & \u00e9");
  // Parameters are logged as name, type, value triples in an array, so this comparison also fixes
  // their order, with rows last.
  EXPECT_EQ(server.LastRequest()["params"][0],
            json::parse(R"([["cookie","string","c"],["context","string","locals"],
                            ["frame_index","i4",2],["radix","i4",10],["rows","boolean",1]])"));

  // A service of the base protocol ignores rows and answers the property structs.
  server.Result("Requester.getChildrenInfos",
                {{"propertyInfo", {{{"name", {{"name", "[0]"}, {"fullName", "a[0]"}}},
                                    {"value", "7"}, {"type", "int"}, {"hasChildren", false}}}}});
  // After the parent come radix 10, start 5 and count 10. The vector still holds "x", so a size of
  // one shows that it was replaced.
  ASSERT_TRUE(calls.GetChildrenRows(0, u"a", 10, 5, 10, &props)) << calls.error().text;
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].fullName, u"a[0]");
  EXPECT_EQ(props[0].value, u"7");
  EXPECT_EQ(server.LastRequest()["params"][0],
            json::parse(R"([["cookie","string","c"],["frame_index","i4",0],
                            ["parent_expr","string","a"],["radix","i4",10],["start","i4",5],
                            ["count","i4",10],["rows","boolean",1]])"));

  // A rows member that is not a string and a string holding a bad row both fail the call; neither
  // is taken for a base protocol answer.
  for (const json& bad : {json{{"rows", 3}}, json{{"rows", "[[1]]"}}}) {
    server.Result("Requester.getContext", bad);
    props.clear();
    EXPECT_FALSE(calls.GetContextRows(u"locals", 0, 10, &props)) << bad;
    EXPECT_TRUE(calls.error().fault);
    EXPECT_TRUE(props.empty());
  }
}

// The resume's answer may bring the new stop's frames and top-frame locals along; each
// part is read as its own call's answer, and a part that is absent or unreadable is
// left for its call without failing the resume that did happen.
TEST(PropertyRows, AResumeReadsTheFramesAndLocalsItsAnswerBrings) {
  kxtest::FakeRequesterServer server;
  RequesterCalls calls;
  calls.Connect("localhost", server.port(), u"c");
  const json frames = {{{"file", "/a.py"}, {"lineno", 3}, {"where", "f"}},
                       {{"file", "/b.py"}, {"lineno", 9}, {"where", "<module>"}}};
  const json stop = {{"reason", "step"}, {"threadId", 7}, {"status", "stopped"}};
  // The two flags say what should be delivered. In the unreadable locals case both are false
  // although its frames are well formed: there one bad part drops the other too.
  struct Case {
    const char* what;
    json extra;
    bool frames, locals;
  } cases[] = {
      {"both", {{"frames", frames}, {"numFrames", 2}, {"locals", R"([["x",null,"1","int",0,-1]])"}},
       true, true},
      {"frames only", {{"frames", frames}, {"numFrames", 2}}, true, false},
      {"neither (a service that ignores the asking)", json::object(), false, false},
      {"unreadable locals", {{"frames", frames}, {"numFrames", 2}, {"locals", "[[1]]"}}, false,
       false},
      {"unreadable frames", {{"frames", {{{"file", "/a.py"}}}}, {"numFrames", 1}}, false, false},
  };
  for (const Case& c : cases) {
    json answer = stop;
    answer.update(c.extra);
    server.Result("Requester.resumeExecution", answer);
    kx::requester::StopInfoRecord info;
    ASSERT_TRUE(calls.ResumeExecutionWithInfo(
        2, kx::requester::kAheadFrames | kx::requester::kAheadLocals, &info))
        << c.what << ": " << calls.error().text;
    // An unreadable extra must leave no fault behind, since the caller would take it for a failed
    // resume.
    EXPECT_FALSE(calls.error().fault) << c.what;
    EXPECT_EQ(info.reason, u"step") << c.what;
    EXPECT_EQ(info.threadId, 7) << c.what;
    ASSERT_EQ(info.hasFrames, c.frames) << c.what;
    ASSERT_EQ(info.hasLocals, c.locals) << c.what;
    if (c.frames) {
      ASSERT_EQ(info.frames.size(), 2u) << c.what;
      EXPECT_EQ(info.frames[1].file, u"/b.py");
      EXPECT_EQ(info.frames[1].lineno, 9);
      EXPECT_EQ(info.frames[1].where, u"<module>");
      EXPECT_EQ(info.numFrames, 2);
    } else {
      // A false flag goes with an empty list, so no partly read frames are left for a caller to
      // use by mistake.
      EXPECT_TRUE(info.frames.empty()) << c.what;
    }
    if (c.locals) {
      ASSERT_EQ(info.locals.size(), 1u);
      EXPECT_EQ(info.locals[0].fullName, u"x");
    } else {
      EXPECT_TRUE(info.locals.empty()) << c.what;
    }
  }
  // This looks at the last case's request, but the loop passes the same arguments in each case.
  EXPECT_EQ(server.LastRequest()["params"][0],
            json::parse(R"([["cookie","string","c"],["request","i4",2],
                            ["withFrames","boolean",1],["withLocals","boolean",1]])"));
  // Asking for nothing ahead sends the call as the base protocol has it.
  server.Result("Requester.resumeExecution", stop);
  kx::requester::StopInfoRecord info;
  // With nothing asked for, the two boolean members are left out altogether, not sent as 0.
  ASSERT_TRUE(calls.ResumeExecutionWithInfo(1, kx::requester::kAheadNothing, &info));
  EXPECT_EQ(server.LastRequest()["params"][0],
            json::parse(R"([["cookie","string","c"],["request","i4",1]])"));
}

}  // namespace
