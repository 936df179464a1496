// The older sectioned project format as the structured-file service reads it: a file
// that parses writes back into bytes that parse to the same content.
#include "host/shell/sectioned_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto parsed = kx::host::ParseSectionedFile(kxfuzz::Text(data, size), &error);
  if (!parsed) {
    KXFUZZ_CHECK(!error.empty(), "refused without a reason");
    return 0;
  }
  std::string bytes = kx::host::FormatSectionedFile(*parsed);
  auto again = kx::host::ParseSectionedFile(bytes, &error);
  KXFUZZ_CHECK(again.has_value(), "written bytes do not parse: " + error);
  KXFUZZ_CHECK(kx::host::FormatSectionedFile(*again) == bytes, "the content changed through a write");
  return 0;
}
