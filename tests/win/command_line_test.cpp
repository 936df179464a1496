#include "platform/win/command_line.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Args args;
};

TEST(SplitCommandLine, FollowsTheRuntimeQuotingRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a\tb  ", {"prog", "a", "b"}},
      // Program name: quotes group and vanish, backslashes stay.
      {R"("C:\Program Files\py.exe" x)", {R"(C:\Program Files\py.exe)", "x"}},
      {R"("a b"c d)", {"a bc", "d"}},
      {R"(C:\dir\"x y" z)", {R"(C:\dir\x y)", "z"}},
      {R"("C:\dir\" z)", {R"(C:\dir\)", "z"}},
      // Backslashes before quotes: 2n -> n and a quote; 2n+1 -> n and a literal quote.
      {R"(p a\\b)", {"p", R"(a\\b)"}},
      {R"(p a\"b)", {"p", R"(a"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p "a\\\\" b)", {"p", R"(a\\)", "b"}},
      // Trailing backslashes are literal, inside or outside quotes.
      {R"(p C:\dir\ x\\)", {"p", R"(C:\dir\)", R"(x\\)"}},
      {R"(p "C:\dir\\")", {"p", R"(C:\dir\)"}},
      // Empty arguments.
      {R"(p "" x "")", {"p", "", "x", ""}},
      {R"(p """")", {"p", R"(")"}},
      // "" inside quotes is a literal quote and quoting goes on.
      {R"(p "a""b c" d)", {"p", R"(a"b c)", "d"}},
      {R"(p a"b"c)", {"p", "abc"}},
      // An unbalanced quote runs to the end of the line.
      {R"(p "a b   c)", {"p", "a b   c"}},
      {R"(p x "unclosed \")", {"p", "x", R"(unclosed ")"}},
      {R"("unclosed program)", {"unclosed program"}},
      // Newlines are not separators.
      {"p a\nb", {"p", "a\nb"}},
  };
  for (const auto& c : cases) EXPECT_EQ(win::SplitCommandLine(c.line), c.args) << "line: " << c.line;
}

TEST(SplitCommandLine, QuotedArgumentsComeBackUnchanged) {
  const Args args = {"/usr/bin/prog", "", "plain", "two words", "tab\there", R"(quote")", R"(\)",
                     R"(C:\dir\)", R"(back\\"slash)", R"(\"\\")", "x y\\"};
  std::string line = win::JoinCommandLine(args);
  EXPECT_EQ(win::SplitCommandLine(line), args) << line;
  EXPECT_EQ(win::QuoteArgument("plain"), "plain");
  EXPECT_EQ(win::QuoteArgument(R"(C:\dir\)"), R"(C:\dir\)");
  EXPECT_EQ(win::QuoteArgument(R"(C:\my dir\)"), R"("C:\my dir\\")");
  EXPECT_THROW(win::JoinCommandLine({"a\"b"}), std::invalid_argument);
}

}  // namespace
