// The environment: packages from its registry root, services by SID, posted commands.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "host/shell/environment.h"
#include "host/shell/ui_shell.h"
#include "platform/vsip/font_colors.h"
#include "platform/vsip/local_registry.h"
#include "platform/vsip/output_window.h"
#include "platform/vsip/shell.h"
#include "platform/vsip/status_bar.h"
#include "platform/vsip/web_browsing.h"
#include "platform/win/registry.h"

namespace {

// Both GUIDs must equal those in fake_package.cpp: its class factory answers for the first, its
// QueryService for the second.
constexpr GUID kPackage = kx::com::Guid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
constexpr GUID kService = kx::com::Guid("1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809");

std::string PackageLog() {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so looking at the
  // log never loads the package by itself. The handle counts as one more reference and is closed
  // again.
  void* lib = ::dlopen(KX_FAKE_PACKAGE, RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return "(not loaded)";
  auto log = reinterpret_cast<const char* (*)()>(::dlsym(lib, "FakePackageLog"));
  // The text is copied while the handle is open, since the pointer leads into the library's own
  // memory.
  std::string out = log ? log() : "";
  ::dlclose(lib);
  return out;
}

void RegisterFakePackage(const std::string& root) {
  using namespace win;
  // Two keys make the package known: one gives the library to load for its GUID, the other names
  // the package that supplies the service. The second lets a request for the service alone find
  // and load the package.
  registry::SetValue(Hive::LocalMachine, root + "\\Packages\\" + kx::com::FormatGuid(kPackage) + "\\InprocServer32",
                     "", std::string(KX_FAKE_PACKAGE));
  registry::SetValue(Hive::LocalMachine, root + "\\Services\\" + kx::com::FormatGuid(kService), "",
                     kx::com::FormatGuid(kPackage));
}

TEST(Environment, LoadsARegisteredPackageOnceSitesItAndClosesIt) {
  kx::host::Environment env;
  RegisterFakePackage(env.registry_root());
  kx::com::ComPtr<IVsPackage> first, second;
  ASSERT_EQ(env.LoadPackage(kPackage, first.Put()), S_OK);
  ASSERT_EQ(env.LoadPackage(kPackage, second.Put()), S_OK);
  // The second load returns the object made by the first, which is why SetSite appears just once
  // in the log.
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(PackageLog(), "SetSite;");
  env.Close();
  // Close asks the package through QueryClose before it closes it. The log can still be read here,
  // so the library has not been unloaded yet.
  EXPECT_EQ(PackageLog(), "SetSite;QueryClose;Close;");
  kx::com::ComPtr<IVsPackage> after;
  EXPECT_EQ(env.LoadPackage(kPackage, after.Put()), E_UNEXPECTED);
}

TEST(Environment, UnregisteredPackageIsNotLoaded) {
  kx::host::Environment env;
  kx::com::ComPtr<IVsPackage> p;
  EXPECT_EQ(env.LoadPackage(kPackage, p.Put()), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(p);
}

TEST(Environment, RootSuffixNamesAnotherRoot) {
  ::setenv("EnvSdk_RootSuffix", "Exp", 1);
  // The suffix is read while the environment is constructed. The variable can therefore be removed
  // straight afterwards, which keeps it out of later tests.
  kx::host::Environment env;
  ::unsetenv("EnvSdk_RootSuffix");
  EXPECT_EQ(env.registry_root(), "Software\\Microsoft\\VisualStudio\\7.1Exp");
}

TEST(Environment, ServiceOfAnUnloadedPackageLoadsItAndIsRevokedAtClose) {
  kx::host::Environment env;
  RegisterFakePackage(env.registry_root());
  kx::com::ComPtr<IUnknown> service;
  ASSERT_EQ(env.QueryService(kService, service.Put()), S_OK);
  // Searching backwards from position 0 tests for a prefix: the site must have been set before
  // anything else, and the entries for the service may follow.
  EXPECT_EQ(PackageLog().rfind("SetSite;", 0), 0u);
  // Through the site too, as a package asks.
  kx::com::ComPtr<IUnknown> again;
  EXPECT_EQ(kx::vsip::QueryService(env.site(), kService, again.Put()), S_OK);
  env.Close();
  kx::com::ComPtr<IUnknown> gone;
  // The references in service and again do not keep the offer alive; after Close the environment
  // no longer answers for it.
  EXPECT_EQ(env.QueryService(kService, gone.Put()), E_NOINTERFACE);
}

TEST(Environment, UnknownServiceAndNullResult) {
  kx::host::Environment env;
  kx::com::ComPtr<IUnknown> p;
  EXPECT_EQ(env.QueryService(kx::com::Guid("99999999-9999-9999-9999-999999999999"), p.Put()), E_NOINTERFACE);
  // The status bar is a service that exists, so the error comes from the null result pointer
  // alone.
  EXPECT_EQ(env.site()->QueryService(SID_SVsStatusbar, IID_IUnknown, nullptr), E_POINTER);
}

TEST(Environment, EnvironmentServicesAreMadeOnceAndAnswerTheirInterface) {
  kx::host::Environment env;
  for (const GUID* sid : {&SID_SVsUIShell, &SID_SVsStatusbar, &SID_SVsOutputWindow, &SID_SVsShell,
                          &SID_SVsFontAndColorStorage, &SID_SVsWebBrowsingService, &SID_SLocalRegistry}) {
    kx::com::ComPtr<IUnknown> a, b;
    ASSERT_EQ(env.QueryService(*sid, a.Put()), S_OK) << kx::com::FormatGuid(*sid);
    ASSERT_EQ(env.QueryService(*sid, b.Put()), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    if (*sid == SID_SLocalRegistry) continue;  // the one whose interface has a GUID of its own
    void* iface = nullptr;
    EXPECT_EQ(env.QueryService(*sid, *sid, &iface), S_OK) << "service and interface share the GUID";
    // The raw pointer carries a reference of its own that no ComPtr will release.
    if (iface) static_cast<IUnknown*>(iface)->Release();
  }
}

TEST(Environment, RevokedServiceIsGone) {
  kx::host::Environment env;
  kx::com::ComPtr<IProfferService> proffer;
  ASSERT_EQ(kx::vsip::QueryService(env.site(), SID_SProfferService, proffer.Put()), S_OK);
  DWORD cookie = 0;
  // Any service provider will do as the one offered, since the service is never asked for here;
  // only the cookie matters.
  ASSERT_EQ(proffer->ProfferService(kService, env.site(), &cookie), S_OK);
  ASSERT_EQ(proffer->RevokeService(cookie), S_OK);
  // A cookie is good for one revocation, so the second attempt is an invalid argument.
  EXPECT_EQ(proffer->RevokeService(cookie), E_INVALIDARG);
}

TEST(Environment, PostedCommandRunsOnTheUiThreadsLoop) {
  kx::host::Environment env;
  RegisterFakePackage(env.registry_root());
  kx::com::ComPtr<IVsUIShell> shell;
  ASSERT_EQ(env.QueryService(SID_SVsUIShell, shell.Put()), S_OK);
  // Posting only queues the command and reports success. The package need not be loaded yet, and a
  // log that reads (not loaded) passes the next check as well.
  ASSERT_EQ(shell->PostExecCommand(&kPackage, 4099, 0, nullptr), S_OK);
  EXPECT_EQ(PackageLog().find("Exec 4099;"), std::string::npos) << "not before the loop runs";
  env.RunPending();
  EXPECT_NE(PackageLog().find("Exec 4099;"), std::string::npos);
}

TEST(Environment, CommandOfAnUnknownGroup) {
  kx::host::Environment env;
  // No package is registered in this environment, so no command set can answer for the group.
  EXPECT_EQ(env.ExecCommand(kx::com::Guid("99999999-9999-9999-9999-999999999999"), 1), OLECMDERR_E_UNKNOWNGROUP);
}

}  // namespace
