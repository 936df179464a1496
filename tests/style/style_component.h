#pragma once
// Registers the built libkxstyle.so in the test's own KESTRIX_HOME, the way
// `kestrix register` does, so that activation by CLSID finds it.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "platform/com/types.h"
#include "tests/support/test_env.h"

namespace kxtest {

inline void* StyleLibrary() {
  static void* lib = dlopen((LibDir() / "libkxstyle.so").c_str(), RTLD_NOW);
  return lib;
}

inline HRESULT CallStyleEntry(const char* name) {
  void* lib = StyleLibrary();
  if (!lib) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(lib, name));
  return fn ? fn() : E_FAIL;
}

inline void RegisterStyleComponent() {
  ASSERT_NE(StyleLibrary(), nullptr) << dlerror();
  ASSERT_EQ(CallStyleEntry("DllRegisterServer"), S_OK);
}

}  // namespace kxtest
