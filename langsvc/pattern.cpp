/*
 * Rewrites a pattern in one pass from left to right and runs the result on single lines. Bracket
 * expressions have an inner loop of their own, since escapes mean something different there, and
 * two counters catch unbalanced groups. Only braces produce capturing groups, while parentheses
 * and built-in alternatives are written as (?:, which is what lets Search number the captures
 * without a lookup table.
 */
#include "langsvc/pattern.h"

#include <stdexcept>

namespace kx::langsvc {
namespace {

// A character that ECMAScript would read as syntax inside brackets.
bool BracketSpecial(char c) { return c == ']' || c == '\\' || c == '^' || c == '-'; }
bool Special(char c) { return std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos; }

}  // namespace

std::string TranslatePattern(std::string_view p) {
  std::string out;
  int braces = 0, parens = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '[') {
      // A bracket expression, copied with the dialect's escapes made literal.
      out += '[';
      ++i;
      // A leading ^ negates and is copied bare; a later one is escaped. The first flag makes a ]
      // right after the opening a literal, so []a] becomes [\]a].
      if (i < p.size() && p[i] == '^') out += p[i++];
      bool first = true;
      for (; i < p.size() && (p[i] != ']' || first); ++i, first = false) {
        char b = p[i];
        if (b == '\\') {
          if (++i == p.size()) throw std::invalid_argument("pattern ends inside a backslash escape");
          b = p[i];
          // Only \t keeps a special meaning inside brackets. Other escapes stand for the character
          // itself, so [\d] matches the letter d and not a digit.
          if (b == 't') {
            out += '\t';
            continue;
          }
        } else if (b == ']') {
          out += "\\]";
          continue;
        }
        // A plain hyphen stays a range, as in [a-z]. After an escape i has already moved on, so
        // p[i - 1] is the backslash and [a\-z] keeps its hyphen literal.
        if (BracketSpecial(b) && !(b == '-' && p[i - 1] != '\\')) out += '\\';
        out += b;
      }
      if (i == p.size()) throw std::invalid_argument("pattern has an unclosed bracket");
      out += ']';
      continue;
    }
    switch (c) {
      case '{':
        ++braces;
        out += '(';
        break;
      case '}':
        if (--braces < 0) throw std::invalid_argument("pattern has an unmatched closing brace");
        out += ')';
        break;
      case '(':
        ++parens;
        out += "(?:";
        break;
      case ')':
        if (--parens < 0) throw std::invalid_argument("pattern has an unmatched closing parenthesis");
        out += ')';
        break;
      case '\\': {
        if (++i == p.size()) throw std::invalid_argument("pattern ends inside a backslash escape");
        char e = p[i];
        switch (e) {
          case 'b': out += "[ \\t]"; break;
          // This shorthand and \z already include their +, while \a, \c, \d and \h match one
          // character and need a quantifier for more.
          case 'w': out += "[A-Za-z]+"; break;
          case 'a': out += "[A-Za-z0-9]"; break;
          case 'd': out += "[0-9]"; break;
          case 'h': out += "[0-9A-Fa-f]"; break;
          case 'c': out += "[A-Za-z]"; break;
          case 'z': out += "[0-9]+"; break;
          case 'q': out += "(?:\"[^\"]*\"|'[^']*')"; break;
          case 'n': out += "(?:\\r\\n|\\n|\\r)"; break;
          case 't': out += "\\t"; break;
          default:
            // The backslash is kept only where ECMAScript needs it: \. stays \. but \# becomes a
            // bare #.
            if (Special(e)) out += '\\';
            out += e;
        }
        break;
      }
      default:
        out += c;
    }
  }
  if (braces || parens) throw std::invalid_argument("pattern has an unclosed group");
  return out;
}

Pattern::Pattern(std::string_view dialect) {
  const std::string ecma = TranslatePattern(dialect);
  // Each byte is widened on its own, so patterns are expected to be ASCII.
  regex_.assign(std::wstring(ecma.begin(), ecma.end()), std::regex::ECMAScript);
}

std::optional<std::vector<Pattern::Capture>> Pattern::Search(std::u16string_view line) const {
  // One wide character per UTF-16 unit, so that positions stay columns.
  std::wstring wide(line.begin(), line.end());
  std::wsmatch m;
  if (!std::regex_search(wide, m, regex_)) return std::nullopt;
  std::vector<Capture> captures;
  // Group 0, the whole match, is left out. A group that took no part is still listed, with length
  // 0 and its start at the end of the line, so callers must test the length. A pattern without
  // braces gives an empty list, which is still a match.
  for (std::size_t g = 1; g < m.size(); ++g)
    captures.push_back({static_cast<std::size_t>(m.position(g)), static_cast<std::size_t>(m.length(g))});
  return captures;
}

}  // namespace kx::langsvc
