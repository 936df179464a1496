// The registry file as every process reads it; a file that reads must also be
// written back (by an edit) into one that reads again.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/win/registry.h"
#include "tests/fuzz/fuzz_support.h"

namespace reg = win::registry;

namespace {
void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), std::streamsize(text.size()));
}
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kxfuzz::PrivateHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = kxfuzz::PrivateHome() + "/registry";
  WriteFile(file, kxfuzz::Text(data, size));
  try {
    reg::KeyExists(win::Hive::LocalMachine, "Software");
  } catch (const win::RegistryError&) {
    // A damaged file is refused and left as it was.
    KXFUZZ_CHECK(ReadFile(file) == kxfuzz::Text(data, size));
    return 0;
  }
  for (auto& k : reg::SubKeys(win::Hive::ClassesRoot, "CLSID")) reg::Values(win::Hive::ClassesRoot, "CLSID\\" + k);
  reg::SetValue(win::Hive::CurrentUser, "Fuzz", "v", std::string("1"));
  // Changed bytes make the next read parse the written file afresh.
  std::string written = ReadFile(file);
  WriteFile(file, written + "; again\n");
  try {
    KXFUZZ_CHECK(reg::GetString(win::Hive::CurrentUser, "Fuzz", "v") == std::string("1"));
  } catch (const win::RegistryError& e) {
    kxfuzz::Finding("a written registry file does not read back:", e.what());
  }
  return 0;
}
