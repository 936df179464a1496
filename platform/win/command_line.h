#pragma once
// Command lines in Windows form: one string that the started program splits into
// its arguments by the C runtime's rules. Programs here take an argv, so a line is
// split by those rules before it is started, and an argv is quoted so that the
// split gives it back unchanged.
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Splits by the Windows C runtime rules:
// - arguments are separated by blanks and tabs outside double quotes;
// - in the program name (first argument) a double quote only switches quoting on or
//   off and is dropped; backslashes are literal; it ends at a blank or tab outside
//   quotes;
// - in later arguments, 2n backslashes before a double quote give n backslashes and
//   the quote opens or closes quoting; 2n+1 backslashes before a quote give n
//   backslashes and a literal quote; backslashes before anything else are literal;
// - inside quotes, "" gives one literal quote and quoting goes on;
// - a quote left open runs to the end of the line;
// - "" on its own is an empty argument.
// An empty or all-blank line gives no arguments.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Quotes one argument so that SplitCommandLine gives it back (quotes only when it is
// empty or holds a blank, tab or double quote).
std::string QuoteArgument(std::string_view arg);

// Joins arguments into a Windows-form line; the first is quoted by the program-name
// rule (it may not contain a double quote).
std::string JoinCommandLine(const std::vector<std::string>& argv);

}  // namespace win
