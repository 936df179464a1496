/*
 * Follows /proc/self/exe rather than argv[0], so /opt/k/bin/kestrix gives /opt/k however it was
 * called.
 */
#include "apps/kestrix/install_prefix.h"

#include <stdexcept>

namespace kestrix {

std::filesystem::path InstallPrefix() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find the running executable: " + ec.message());
  return exe.parent_path().parent_path();
}

}  // namespace kestrix
