// Fields read from a DAP peer: wrong types are named in the error, never thrown as a
// JSON library error.
#include "debughost/dap/arguments.h"

#include <gtest/gtest.h>

namespace debughost::dap {
namespace {

// Each row is parsed and the text that MessageError returns is compared whole, so the exact
// wording of the errors is part of what this test holds. A null "seq" passes where the string "x"
// does not.
TEST(DapArguments, MessagesWithWronglyTypedFieldsNameTheField) {
  const struct {
    const char* text;
    const char* error;  // empty: accepted
  } cases[] = {
      {R"({"seq":1,"type":"request","command":"threads"})", ""},
      {R"({"seq":"x","type":"request","command":"threads"})", "'seq' must be an integer."},
      {R"({"seq":null,"type":"request","command":"threads"})", ""},
      {R"({"seq":1,"type":"request","command":5})", "'command' must be a string."},
      {R"({"seq":1,"type":3,"command":"threads"})", "'type' must be a string."},
      {R"({"seq":1,"type":"request","command":"attach","arguments":[]})",
       "'arguments' must be an object."},
      {R"([])", "A message must be a JSON object."},
  };
  for (const auto& c : cases) {
    // The rows share one assertion, so the trace is what tells which message failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MessageError(Json::parse(c.text)), c.error);
  }
  // What an error response echoes stays readable whatever came in.
  Json echo = EchoableRequest(Json::parse(R"({"seq":"x","command":7})"));
  // Both members have the wrong type and both are left out, which leaves an empty object, not
  // null.
  EXPECT_EQ(echo, Json::object());
  echo = EchoableRequest(Json::parse(R"({"seq":4,"command":"next"})"));
  EXPECT_EQ(echo["seq"], 4);
  EXPECT_EQ(echo["command"], "next");
}

TEST(DapArguments, ReadersGiveTheFallbackOrNameTheField) {
  const Json args = Json::parse(
      R"({"stopOnEntry":"yes","levels":3,"name":"x","frameId":2.5,"gone":null,"source":[]})");
  EXPECT_EQ(Argument(IntegerArgument, args, "levels", 0), 3);
  EXPECT_EQ(Argument(TextArgument, args, "name"), "x");
  // A member that is present but null gives the fallback, as a missing one does.
  EXPECT_TRUE(Argument(FlagArgument, args, "gone", true));
  EXPECT_EQ(Argument(IntegerArgument, args, "missing", -1), -1);
  try {
    // A fallback must not hide a wrong type: "yes" has to throw, not turn into true. FAIL() is
    // reached only when nothing was thrown.
    Argument(FlagArgument, args, "stopOnEntry", true);
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "'stopOnEntry' must be true or false.");
  }
  // 2.5 is a JSON number but not an integer, so it is refused and not cut down to 2.
  EXPECT_THROW(Argument(IntegerArgument, args, "frameId", 0), ArgumentError);
  EXPECT_THROW(Argument(ObjectArgument, args, "source"), ArgumentError);
  EXPECT_THROW(Argument(TextArgument, args, "levels"), ArgumentError);
}

}  // namespace
}  // namespace debughost::dap
