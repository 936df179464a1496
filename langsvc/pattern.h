#pragma once
// Pattern: a regular expression written in the language service's dialect
// (braces capture, parentheses group, \b a blank, \w a run of letters, \a \d
// \h \c \z \q \n, lazy +? and *?), translated once into ECMAScript syntax.
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace kx::langsvc {

// The dialect's text in ECMAScript syntax; captures keep their numbers
// (capture 0 of the dialect is group 1). Throws std::invalid_argument for an
// unbalanced brace, parenthesis or bracket, or a trailing backslash.
std::string TranslatePattern(std::string_view dialect);

class Pattern {
 public:
  // Throws std::invalid_argument (or std::regex_error) for a bad pattern.
  explicit Pattern(std::string_view dialect);

  struct Capture {
    std::size_t start = 0;   // in UTF-16 units of the line
    std::size_t length = 0;
  };
  // The captures of the leftmost match in the line, or nothing.
  std::optional<std::vector<Capture>> Search(std::u16string_view line) const;

 private:
  std::wregex regex_;
};

}  // namespace kx::langsvc
