#include "platform/win/module_file.h"

#include <dlfcn.h>

#include <filesystem>

namespace win {

std::string ModuleFileOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  std::error_code ec;
  // Only the program itself comes back under a relative name (as it was started);
  // resolved against the current directory it would go wrong once the process has
  // changed directory, so the program's own file is asked for instead.
  if (!std::filesystem::path(info.dli_fname).is_absolute()) {
    auto self = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec) return self.string();
  }
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : path.string();
}

}  // namespace win
