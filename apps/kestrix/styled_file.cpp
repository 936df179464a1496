/*
 * Loads a file into a text buffer and attaches a style engine to it. The engine comes straight
 * from its library: dlopen, then the class object entry point, a factory and an instance. Each
 * step runs only if the one before succeeded, and a failure ends the function with a message.
 */
#include "apps/kestrix/styled_file.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/kestrix/install_prefix.h"
#include "platform/com/activation.h"

namespace kestrix {

bool OpenStyledFile(const std::filesystem::path& file, StyledFile* out, std::string* error) {
  out->buffer = kx::com::Make<kx::host::TextBuffer>();
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    *error = file.string() + " is a directory; name a Python file";
    return false;
  }
  // Cleared so that the message below can't show a reason left over from an earlier call.
  errno = 0;
  if (!out->buffer->LoadFile(file)) {
    *error = "cannot read " + file.string() + (errno ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
  }
  std::filesystem::path lib = InstallPrefix() / "lib" / "libkxstyle.so";
  // Stays loaded for the life of the process.
  void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    *error = std::string("cannot load the styling component: ") + ::dlerror();
    return false;
  }
  auto getClass = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
  kx::com::ComPtr<IClassFactory> factory;
  // A missing entry point becomes E_FAIL, so it takes the same error path as a failed call.
  HRESULT hr = getClass ? getClass(CLSID_StyleEngine, kx::com::IidOf<IClassFactory>(), factory.PutVoid())
                        : E_FAIL;
  if (SUCCEEDED(hr))
    hr = factory->CreateInstance(nullptr, kx::com::IidOf<IStyleEngine>(), out->engine.PutVoid());
  if (SUCCEEDED(hr)) hr = out->engine->AttachBuffer(out->buffer.Get());
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    *error = std::string("the styling component failed: ") + code;
    return false;
  }
  return true;
}

}  // namespace kestrix
