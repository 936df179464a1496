/*
 * Splits a line with two scanners, a simple one for the program name and one with backslash rules
 * for the arguments after it, and builds lines by the matching quoting rules. The joiner therefore
 * treats the first element differently from the others.
 */
#include "platform/win/command_line.h"

#include <stdexcept>

namespace win {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0, n = line.size();
  while (i < n && IsBlank(line[i])) ++i;
  if (i == n) return args;

  // Program name: quotes only switch quoting on and off, backslashes are literal.
  std::string arg;
  bool quoted = false;
  while (i < n && (quoted || !IsBlank(line[i]))) {
    if (line[i] == '"')
      quoted = !quoted;
    else
      arg += line[i];
    ++i;
  }
  args.push_back(std::move(arg));

  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) break;
    arg.clear();
    quoted = false;
    while (i < n) {
      char c = line[i];
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        // Backslashes are special only before a quote: three and a quote give one backslash and a
        // literal quote, while two and a quote give one backslash and a quote that toggles.
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote for the next round to toggle quoting.
        } else {
          arg.append(slashes, '\\');
        }
      } else if (c == '"') {
        ++i;
        // Inside quotes a doubled quote stands for itself, so "a""b" gives a"b.
        if (quoted && i < n && line[i] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else if (IsBlank(c) && !quoted) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    // Pushed even when empty, which is how "" becomes an empty argument.
    args.push_back(arg);
  }
  return args;
}

std::string QuoteArgument(std::string_view arg) {
  // Backslashes alone need no quoting, since without a quote after them they are read literally.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      // For one backslash and a quote this writes three backslashes before the quote: two read
      // back as one, the third escapes the quote.
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out += c;
  }
  // Backslashes before the closing quote must be doubled so it stays a quote.
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

std::string JoinCommandLine(const std::vector<std::string>& argv) {
  std::string out;
  for (std::size_t k = 0; k < argv.size(); ++k) {
    if (k == 0) {
      const std::string& prog = argv[0];
      // The program-name rule has no escape for a quote, so such a name could not be read back.
      if (prog.find('"') != std::string::npos)
        throw std::invalid_argument("program name contains a double quote: " + prog);
      if (prog.empty() || prog.find_first_of(" \t") != std::string::npos)
        out += "\"" + prog + "\"";
      else
        out += prog;
    } else {
      out += ' ';
      out += QuoteArgument(argv[k]);
    }
  }
  return out;
}

}  // namespace win
