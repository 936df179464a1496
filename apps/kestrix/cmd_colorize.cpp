// `kestrix colorize FILE`: the file with ANSI colours by colour class.
#include <iostream>

#include "apps/kestrix/command.h"
#include "apps/kestrix/styled_file.h"
#include "langsvc/colour_classes.h"
#include "platform/win/codepage.h"

namespace {

// Terminal colours for colour classes 0 to 9, close to the editor defaults
// where those have a colour.
constexpr const char* kAnsi[] = {
    "",      // plain
    "34",    // Keyword
    "32",    // Comment
    "",      // Identifier
    "33",    // String
    "36",    // Number
    "35",    // Triple quote
    "1;32",  // Class name
    "1;34",  // Function name
    "",      // Operator
};

int Run(const kestrix::Args& args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    std::cerr << "Usage: kestrix colorize FILE\n";
    return kestrix::kExitUsage;
  }
  kestrix::StyledFile styled;
  std::string error;
  if (!kestrix::OpenStyledFile(args[0], &styled, &error)) {
    std::cerr << "kestrix colorize: " << error << "\n";
    return kestrix::kExitFailure;
  }
  LONG lines = 0;
  styled.buffer->GetLineCount(&lines);
  std::string out;
  for (LONG l = 0; l < lines; ++l) {
    const std::u16string& text = styled.buffer->LineText(l);
    const BYTE* codes = nullptr;
    LONG count = 0;
    if (FAILED(styled.engine->GetLineStyles(l, 0, &codes, &count))) count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
      int cls = i < static_cast<std::size_t>(count) ? kx::langsvc::ColorClassOf(codes[i]) : 0;
      std::size_t j = i + 1;
      while (j < text.size() &&
             (j < static_cast<std::size_t>(count) ? kx::langsvc::ColorClassOf(codes[j]) : 0) == cls)
        ++j;
      std::string piece = win::Utf16ToUtf8(std::u16string_view(text).substr(i, j - i));
      if (*kAnsi[cls]) {
        out += "\x1b[";
        out += kAnsi[cls];
        out += 'm';
        out += piece;
        out += "\x1b[0m";
      } else {
        out += piece;
      }
      i = j;
    }
    if (l + 1 < lines) out += '\n';
  }
  std::cout << out << (out.empty() || out.back() == '\n' ? "" : "\n");
  return kestrix::kExitOk;
}

const kestrix::CommandRegistration registration{{
    "colorize", "Print a Python file with ANSI colours by colour class.",
    "Usage: kestrix colorize FILE\n"
    "\n"
    "Prints FILE with terminal colours for the language service's colour\n"
    "classes: keywords blue, comments green, strings yellow, triple-quoted\n"
    "strings magenta, numbers cyan, class names bold green, function names\n"
    "bold blue; identifiers and operators plain.\n",
    &Run}};

}  // namespace
