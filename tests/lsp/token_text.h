/*
 * Turns the server's flat token numbers back into pieces of the source text with their type and
 * modifier names, by splitting the text into UTF-16 lines and adding up the relative positions.
 */
#pragma once
// Semantic tokens made readable: "text|type.modifier" for each token.
#include <string>
#include <vector>

#include "platform/win/codepage.h"
#include "tests/lsp/lsp_client.h"

namespace kxtest {

// Splits as the protocol counts lines: at "\r\n", "\n" and "\r".
inline std::vector<std::u16string> SplitLines(const std::u16string& text) {
  // Starting with one line gives an empty text, or one ending in a break, a last empty line.
  std::vector<std::u16string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

inline std::vector<std::string> TokenTexts(const std::string& text, const Json& data, const Json& legend) {
  auto lines = SplitLines(win::Utf8ToUtf16(text));
  std::vector<std::string> out;
  std::size_t line = 0, start = 0;
  for (std::size_t i = 0; i + 5 <= data.size(); i += 5) {
    std::size_t dl = data[i], ds = data[i + 1], len = data[i + 2];
    unsigned type = data[i + 3], mods = data[i + 4];
    line += dl;
    // A column is relative to the previous token only on the same line: deltas (0, 4) after column
    // 2 give 6, but (1, 4) give 4.
    start = dl ? ds : start + ds;
    std::string t = win::Utf16ToUtf8(lines.at(line).substr(start, len)) + "|" +
                    legend["tokenTypes"][type].get<std::string>();
    for (unsigned b = 0; b < legend["tokenModifiers"].size(); ++b)
      if (mods & (1u << b)) t += "." + legend["tokenModifiers"][b].get<std::string>();
    out.push_back(t);
  }
  return out;
}

}  // namespace kxtest
