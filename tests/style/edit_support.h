#pragma once
// Text edits as an editor reports them, and a real module to edit, for the
// tests that compare incremental answers with answers from scratch.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "styleengine/line_styles.h"
#include "styleengine/text_lines.h"

namespace kx::style::testing_support {

inline std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

inline std::u16string Join(const std::vector<std::u16string>& lines) {
  std::u16string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += u'\n';
    out += lines[i];
  }
  return out;
}

// Replaces text[offset, offset + erase) by `insert` and tells `styles` the
// change the way an editor reports it.
inline std::size_t Edit(TextLines& text, LineStyles& styles, std::size_t offset, std::size_t erase,
                        std::u16string_view insert) {
  std::u16string all = Join(text.lines());
  offset = std::min(offset, all.size());
  erase = std::min(erase, all.size() - offset);
  auto lineOf = [&](std::size_t pos) {
    return static_cast<std::size_t>(std::count(all.begin(), all.begin() + pos, u'\n'));
  };
  std::size_t first = lineOf(offset);
  std::size_t oldLast = lineOf(offset + erase);
  std::size_t newLast = oldLast - (oldLast - first) + std::count(insert.begin(), insert.end(), u'\n');
  all.replace(offset, erase, insert);
  text = TextLines::Split(all);
  return styles.Update(text, first, oldLast, newLast);
}

// One random edit built from `pieces`: an offset anywhere, sometimes an erase of
// up to 200 characters, and up to three pieces inserted.
template <std::size_t N>
void RandomEdit(std::mt19937& rng, TextLines& text, LineStyles& styles,
                const std::u16string_view (&pieces)[N]) {
  std::size_t size = styles.CharCount() + styles.LineCount();
  std::size_t offset = std::uniform_int_distribution<std::size_t>(0, size)(rng);
  std::size_t erase = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                          ? std::uniform_int_distribution<std::size_t>(0, 200)(rng)
                          : 0;
  std::u16string insert;
  int n = std::uniform_int_distribution<int>(0, 3)(rng);
  for (int k = 0; k < n; ++k) insert += pieces[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
  Edit(text, styles, offset, erase, insert);
}

// A module of the standard library on this machine, or empty.
inline std::string ReadStdlibFile() {
  for (const char* p : {"/usr/lib/python3.11/inspect.py", "/usr/lib/python3.11/textwrap.py"}) {
    std::ifstream in(p, std::ios::binary);
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  return {};
}

}  // namespace kx::style::testing_support
