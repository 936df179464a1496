#pragma once
// Text held as a vector of lines, for styling text that lives outside an
// editor buffer (files on the command line, tests, benchmarks).
#include <string>
#include <string_view>
#include <vector>

#include "styleengine/line_styles.h"

namespace kx::style {

class TextLines final : public TextSource {
 public:
  TextLines() = default;
  explicit TextLines(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}

  // Splits at "\r\n", "\n" and "\r"; a text ending in a line end has an
  // empty last line, as an editor shows it.
  static TextLines Split(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'\n' && text[i] != u'\r') continue;
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
    lines.emplace_back(text.substr(start));
    return TextLines(std::move(lines));
  }

  std::size_t LineCount() override { return lines_.size(); }
  std::u16string_view Line(std::size_t line) override { return lines_[line]; }

  std::vector<std::u16string>& lines() { return lines_; }

 private:
  std::vector<std::u16string> lines_;
};

}  // namespace kx::style
