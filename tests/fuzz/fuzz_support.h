#pragma once
// Shared by the fuzz targets: a finding aborts with its reason, and targets that
// touch the registry get a private KESTRIX_HOME of their own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace kxfuzz {

[[noreturn]] inline void Finding(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz finding: %s %s\n", what, detail.c_str());
  std::abort();
}

#define KXFUZZ_CHECK(cond, ...) \
  do {                          \
    if (!(cond)) ::kxfuzz::Finding("check failed: " #cond, ##__VA_ARGS__); \
  } while (0)

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Creates a private directory (in /dev/shm when there is one: targets that write
// the registry sync it on every input) and makes it KESTRIX_HOME.
std::string PrivateHome();

}  // namespace kxfuzz
