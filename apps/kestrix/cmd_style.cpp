// `kestrix style FILE`: the style code of every character, a line per line.
#include <iostream>

#include "apps/kestrix/command.h"
#include "apps/kestrix/styled_file.h"

namespace {

// Prints the style codes that the styling engine gives for a Python file, one output line per
// buffer line. Run gathers the whole text in memory and writes it once, so a usage or open error
// leaves standard output empty. CodeChar keeps each code one column wide: 9 gives '9', 10 gives
// 'a' and 13 gives 'd'.
char CodeChar(BYTE style) { return style < 10 ? char('0' + style) : char('a' + (style - 10)); }

int Run(const kestrix::Args& args) {
  bool states = false;
  std::string file;
  // An empty argument is taken as a name but leaves file empty, so the check after the loop still
  // rejects it unless a later argument names a file.
  for (const auto& a : args) {
    if (a == "--states")
      states = true;
    else if (file.empty() && (a.empty() || a[0] != '-'))
      file = a;
    else {
      std::cerr << "kestrix style: unexpected argument '" << a << "'\n";
      return kestrix::kExitUsage;
    }
  }
  if (file.empty()) {
    std::cerr << "kestrix style: name a Python file\n";
    return kestrix::kExitUsage;
  }
  kestrix::StyledFile styled;
  std::string error;
  if (!kestrix::OpenStyledFile(file, &styled, &error)) {
    std::cerr << "kestrix style: " << error << "\n";
    return kestrix::kExitFailure;
  }
  LONG lines = 0;
  styled.buffer->GetLineCount(&lines);
  std::string out;
  for (LONG l = 0; l < lines; ++l) {
    const BYTE* codes = nullptr;
    LONG count = 0;
    // A line whose styles cannot be had prints empty, so output lines keep matching source lines.
    if (FAILED(styled.engine->GetLineStyles(l, 0, &codes, &count))) count = 0;
    if (states) {
      LONG state = 0;
      styled.engine->GetLineState(l, &state);
      out += std::to_string(state);
      out += ' ';
    }
    for (LONG i = 0; i < count; ++i) out += CodeChar(codes[i]);
    out += '\n';
  }
  std::cout << out;
  return kestrix::kExitOk;
}

const kestrix::CommandRegistration registration{{
    "style", "Print the style code of every character of a Python file.",
    "Usage: kestrix style [--states] FILE\n"
    "\n"
    "Prints one output line per line of FILE with one character per source\n"
    "character: its style code, 0-9 then a-d:\n"
    "  0 plain  1 comment  2 number  3 \"string\"  4 'string'  5 keyword\n"
    "  6 '''string'''  7 \"\"\"string\"\"\"  8 class name  9 function name\n"
    "  a operator  b identifier  c ## comment  d string open at the line end\n"
    "With --states each line starts with the state it ends in and a space\n"
    "(6 or 7: the next line starts inside a ''' or \"\"\" string).\n",
    &Run}};

}  // namespace
