// Windows command lines split into arguments; quoted arguments split back unchanged.
#include "platform/win/command_line.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line = kxfuzz::Text(data, size);
  auto argv = win::SplitCommandLine(line);
  for (const auto& a : argv) {
    // The program name is split by its own quoting rules, so the argument under test goes second.
    auto back = win::SplitCommandLine("prog " + win::QuoteArgument(a));
    KXFUZZ_CHECK(back.size() == 2 && back[1] == a, a);
  }
  if (!argv.empty()) {
    // A program name has no way to escape a quote, so one here could not survive the join below.
    KXFUZZ_CHECK(argv[0].find('"') == std::string::npos);
    KXFUZZ_CHECK(win::SplitCommandLine(win::JoinCommandLine(argv)) == argv, std::string(line));
  }
  return 0;
}
