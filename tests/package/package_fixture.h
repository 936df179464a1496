#pragma once
// An environment with the project package (and the shell control) registered
// from the build tree, as `kestrix register` leaves them.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "host/shell/environment.h"
#include "project/package/package_ids.h"
#include "project/package/registration.h"
#include "tests/support/test_env.h"

namespace packagetest {

inline std::string PackageModule() { return (kxtest::LibDir() / "libkxproject.so").string(); }

inline void RegisterShellControl() {
  void* lib = ::dlopen((kxtest::LibDir() / "libkxshellctl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kx::project::UpdateRegistry(true, PackageModule()), S_OK); }

  kx::com::ComPtr<IVsPackage> Load() {
    kx::com::ComPtr<IVsPackage> p;
    EXPECT_EQ(env_.LoadPackage(kx::project::CLSID_ProjectPackage, p.Put()), S_OK);
    return p;
  }

  kx::host::Environment env_;
};

}  // namespace packagetest
