// `kestrix colorize FILE`: the file with ANSI colours by colour class.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <vector>

#include "apps/kestrix/command.h"
#include "apps/kestrix/styled_file.h"
#include "apps/kestrix/language_registration.h"
#include "host/lsp/editor_host.h"
#include "platform/vsip/colorizer.h"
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

// Opens the file as an editor buffer, asks the language service for one colour class per UTF-16
// unit, and turns runs of equal classes into coloured pieces. The output is gathered in memory and
// written once at the end, so a failed open or a missing colorizer returns with nothing on
// standard output.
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
  // The colours the editor shows: the language service's colorizer of the buffer.
  kx::lsp::EditorHost host([] { return kestrix::RegisterInstalledLanguage(""); });
  kx::com::ComPtr<IVsLanguageInfo> language;
  kx::com::ComPtr<IVsColorizer> colorizer;
  HRESULT hr = host.Language(language.Put());
  // Asked only when the language was obtained, so the one check below reports whichever of the two
  // calls failed.
  if (SUCCEEDED(hr)) hr = language->GetColorizer(styled.buffer.Get(), colorizer.Put());
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::cerr << "kestrix colorize: the Python language service failed (" << code << "); run 'kestrix register'\n";
    return kestrix::kExitFailure;
  }
  LONG lines = 0;
  styled.buffer->GetLineCount(&lines);
  std::string out;
  std::vector<ULONG> classes;
  for (LONG l = 0; l < lines; ++l) {
    const std::u16string& text = styled.buffer->LineText(l);
    // One slot more than the text has units, all reset to class 0: nothing carries over from the
    // previous line, and an empty line still has a slot to point to.
    classes.assign(text.size() + 1, 0);
    colorizer->ColorizeLine(l, static_cast<LONG>(text.size()), text.data(), 0, classes.data());
    // The class indexes kAnsi, which has ten entries; a class of 10 or more counts as 0, plain,
    // instead of reading past the table.
    auto classAt = [&](std::size_t i) { return classes[i] < std::size(kAnsi) ? classes[i] : 0; };
    std::size_t i = 0;
    // Each round takes the longest run [i, j) of one class. Classes 1 1 1 0 5 give [0, 3) with
    // code 34, [3, 4) with no escape and [4, 5) with code 36.
    while (i < text.size()) {
      const ULONG cls = classAt(i);
      std::size_t j = i + 1;
      while (j < text.size() && classAt(j) == cls) ++j;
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
  colorizer->CloseColorizer();
  // Lines "a" and "" already end in a line feed, so nothing is added; a single line "a" gets one.
  // Empty output stays empty.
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
