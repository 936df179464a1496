// The project package registers the Python project type with the solution when it
// is sited, so the environment opens .pythonproj files through the package's
// factory; the package answers for the file-dirty monitor.
#include "project/model/file_dirty_monitor.h"
#include "project/package/package_ids.h"
#include "project/package/registration.h"
#include "project_fixture.h"

namespace projtest {
namespace {

TEST_F(ProjectTest, SitedPackageOpensProjectsThroughTheSolution) {
  ASSERT_EQ(kx::project::UpdateRegistry(true, (kxtest::LibDir() / "libkxproject.so").string()), S_OK);
  kx::com::ComPtr<IVsPackage> package;
  ASSERT_EQ(env_->LoadPackage(kx::project::CLSID_ProjectPackage, package.Put()), S_OK);
  kx::com::ComPtr<IVsSolution> solution;
  ASSERT_EQ(env_->QueryService(SID_SVsSolution, solution.Put()), S_OK);

  fs::path templ = Touch("t.pythonproj", "");
  std::u16string t = W(templ), loc = W(dir_.string() + "/");
  kx::com::ComPtr<IVsHierarchy> h;
  ASSERT_EQ(solution->CreateProject(kx::project::CLSID_PythonProject, t.c_str(), loc.c_str(), u"Pkg.pythonproj",
                                    CPF_CLONEFILE, kx::com::IidOf<IVsHierarchy>(), reinterpret_cast<void**>(h.Put())),
            S_OK);
  kx::com::Variant caption;
  ASSERT_EQ(h->GetProperty(VSITEMID_ROOT, VSHPROPID_Caption, &caption), S_OK);
  EXPECT_EQ(kx::com::OleStrView(caption.bstrVal), u"Pkg");
  ASSERT_EQ(solution->CloseSolutionElement(0, h.Get(), 0), S_OK);
  kx::com::Variant after;
  EXPECT_EQ(h->GetProperty(VSITEMID_ROOT, VSHPROPID_Caption, &after), E_UNEXPECTED);

  kx::com::ComPtr<IFileIsDirtyMonitor> monitor;
  ASSERT_EQ(env_->QueryService(kx::project::kFileIsDirtyMonitorService, monitor.Put()), S_OK);
  BOOL dirty = FALSE;
  EXPECT_EQ(monitor->IsDirty(u"/x.py", &dirty), S_OK);
  EXPECT_TRUE(dirty);
}

}  // namespace
}  // namespace projtest
