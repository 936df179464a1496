// CPythonPackage as the environment sees it: loaded from its registration.
#include <gtest/gtest.h>

#include "host/shell/output_window.h"
#include "host/shell/ui_shell.h"
#include "host/shell/web_browsing.h"
#include "platform/vsip/command_target.h"
#include "platform/win/registry.h"
#include "project/windows/interactive_shell.h"
#include "tests/package/package_fixture.h"

namespace {

using namespace kx::project;
using kx::com::ComPtr;
using packagetest::PackageTest;

// A group the package does not know. The tests also pass it as an unknown tool window, property
// page and service.
constexpr GUID kOtherGroup = kx::com::Guid("11111111-2222-3333-4444-555555555555");

TEST_F(PackageTest, SetSiteFailsWithoutTheUiLibrary) {
  // SetUp has registered the package in full, so the entry naming its UI library is taken out
  // again before loading. The package then refuses its site, and the load fails as a whole.
  win::registry::DeleteTree(win::Hive::LocalMachine,
                            env_.registry_root() + "\\Packages\\" + kx::com::FormatGuid(CLSID_ProjectPackage) +
                                "\\SatelliteDll");
  ComPtr<IVsPackage> p;
  EXPECT_EQ(env_.LoadPackage(CLSID_ProjectPackage, p.Put()), E_FAIL);
}

// Holding p keeps the closed object alive, so the calls still reach it and can be refused. Asking
// it for other interfaces works even after Close; it is their methods that return E_UNEXPECTED.
// The second Close is refused like the rest.
TEST_F(PackageTest, CloseOnceThenEveryOperationRefuses) {
  auto p = Load();
  ASSERT_TRUE(p);
  BOOL can = FALSE;
  EXPECT_EQ(p->QueryClose(&can), S_OK);
  EXPECT_TRUE(can);
  EXPECT_EQ(p->Close(), S_OK);
  EXPECT_EQ(p->Close(), E_UNEXPECTED);
  EXPECT_EQ(p->SetSite(env_.site()), E_UNEXPECTED);
  EXPECT_EQ(p->CreateTool(GUID_RunToolWindow), E_UNEXPECTED);
  auto sp = p.As<IServiceProvider>();
  void* out = nullptr;
  EXPECT_EQ(sp->QueryService(SID_SInteractiveShell, IID_IUnknown, &out), E_UNEXPECTED);
  auto target = p.As<IOleCommandTarget>();
  OLECMD cmd{cmdidShowInteractiveShell, 0};
  EXPECT_EQ(target->QueryStatus(&guidPythonPackageCmdSet, 1, &cmd, nullptr), E_UNEXPECTED);
  EXPECT_EQ(target->Exec(&guidPythonPackageCmdSet, cmdidClearRunWindow, 0, nullptr, nullptr), E_UNEXPECTED);
}

TEST_F(PackageTest, QueryStatusAnswersTheFirstCommandAndChecksTheSetFor4096Only) {
  auto target = Load().As<IOleCommandTarget>();
  // One row per pairing of group and command, with the expected result and flags. Command 4096 is
  // refused under a foreign group, but 4097 and 4099 are accepted under the same one. 4100 is
  // unknown even in the package's own group.
  struct Case {
    const GUID* group;
    ULONG id;
    HRESULT hr;
    DWORD flags;
  } cases[] = {
      {&guidPythonPackageCmdSet, 4096, S_OK, OLECMDF_SUPPORTED | OLECMDF_ENABLED},
      {&kOtherGroup, 4096, OLECMDERR_E_UNKNOWNGROUP, 0},
      {&kOtherGroup, 4097, S_OK, OLECMDF_SUPPORTED | OLECMDF_ENABLED},
      {&kOtherGroup, 4099, S_OK, OLECMDF_SUPPORTED | OLECMDF_ENABLED},
      {&guidPythonPackageCmdSet, 4100, OLECMDERR_E_NOTSUPPORTED, 0},
  };
  for (const auto& c : cases) {
    // The second entry is a command that is supported when asked for alone. Its flags staying 0
    // shows that the package stops after the first entry, whatever the count says.
    OLECMD cmds[2] = {{c.id, 0}, {4097, 0}};
    EXPECT_EQ(target->QueryStatus(c.group, 2, cmds, nullptr), c.hr) << c.id;
    EXPECT_EQ(cmds[0].cmdf, c.flags) << c.id;
    EXPECT_EQ(cmds[1].cmdf, 0u) << "only the first command is answered";
  }
}

// The group is checked before the window: a foreign group gives UNKNOWNGROUP even while there is
// nothing to clear. Once the window exists, the same command succeeds.
TEST_F(PackageTest, ClearBeforeTheRunWindowExistsIsNotSupported) {
  auto target = Load().As<IOleCommandTarget>();
  EXPECT_EQ(target->Exec(&guidPythonPackageCmdSet, cmdidClearRunWindow, 0, nullptr, nullptr), OLECMDERR_E_NOTSUPPORTED);
  EXPECT_EQ(target->Exec(&kOtherGroup, cmdidClearRunWindow, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  // The window is created through a second Load, yet the target from the first one finds it, so
  // both must share the same package state.
  auto p = Load();
  ASSERT_EQ(p->CreateTool(GUID_RunToolWindow), S_OK);
  EXPECT_EQ(target->Exec(&guidPythonPackageCmdSet, cmdidClearRunWindow, 0, nullptr, nullptr), S_OK);
}

TEST_F(PackageTest, WebPageCommandsGoToTheWebBrowser) {
  auto target = Load().As<IOleCommandTarget>();
  std::vector<std::u16string> urls;
  // Set before the commands run, so that each address is caught here. The test only asks for two
  // different addresses and leaves their text open.
  env_.Builtin<kx::host::WebBrowsing>()->SetListener([&](const std::u16string& u) { urls.push_back(u); });
  EXPECT_EQ(target->Exec(&guidPythonPackageCmdSet, cmdidPythonCookbook, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(target->Exec(&guidPythonPackageCmdSet, cmdidPythonResources, 0, nullptr, nullptr), S_OK);
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NE(urls[0], urls[1]);
}

// An unknown tool window gives E_NOTIMPL. For the known one the frame is looked up in the shell by
// its GUID, which shows that the window was handed over there and not just created.
TEST_F(PackageTest, CreateToolOpensTheRunWindowWithItsCaptionAndBitmap) {
  auto p = Load();
  EXPECT_EQ(p->CreateTool(kOtherGroup), E_NOTIMPL);
  ASSERT_EQ(p->CreateTool(GUID_RunToolWindow), S_OK);
  auto* frame = env_.Builtin<kx::host::UIShell>()->Frame(GUID_RunToolWindow);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->caption(), u"Run");
  EXPECT_EQ(frame->bitmap_resource(), 219);
  EXPECT_TRUE(frame->visible());
  EXPECT_EQ(win::GetClassName(frame->pane_window()), "RichEdit20W");
}

// An unknown page is refused with E_NOTIMPL, and the same record is then filled for the known one.
TEST_F(PackageTest, PropertyPageRecordAndOtherPages) {
  auto p = Load();
  VSPROPSHEETPAGE page{};
  EXPECT_EQ(p->GetPropertyPage(kOtherGroup, &page), E_NOTIMPL);
  ASSERT_EQ(p->GetPropertyPage(GUID_ProjectsPage, &page), S_OK);
  EXPECT_EQ(page.dwSize, 48u);
  EXPECT_EQ(page.dwFlags, 128u);
  EXPECT_EQ(page.wTemplateId, 10041);
  EXPECT_NE(page.hInstance, nullptr);
  EXPECT_NE(page.pfnDlgProc, nullptr);
  EXPECT_EQ(page.lParam, 0);
  // Loading a string through the handle proves that it belongs to a library with the package's
  // resources, which a check for non-null could not.
  EXPECT_EQ(win::LoadString(page.hInstance, 51), u"Kestrix");
}

TEST_F(PackageTest, AutomationObjectsByNameAndServicesItDoesNotOffer) {
  auto p = Load();
  ComPtr<IDispatch> d, again, events;
  ASSERT_EQ(p->GetAutomationObject(u"Projects", d.Put()), S_OK);
  ASSERT_EQ(p->GetAutomationObject(u"Projects", again.Put()), S_OK);
  // Compares object identity, so asking twice for the same name must lead to one object and not to
  // two equal ones.
  EXPECT_TRUE(kx::com::SameObject(d.Get(), again.Get()));
  EXPECT_EQ(p->GetAutomationObject(u"ExtProjectsEvents", events.Put()), S_OK);
  EXPECT_EQ(p->GetAutomationObject(u"ExtProjectItemsEvents", events.Put()), S_OK);
  EXPECT_EQ(p->GetAutomationObject(u"Something", d.Put()), E_INVALIDARG);
  auto sp = p.As<IServiceProvider>();
  // A missing out pointer is an argument error even for a service the package does offer, while an
  // unknown service with a valid pointer gives E_NOINTERFACE.
  EXPECT_EQ(sp->QueryService(SID_SInteractiveShell, IID_IUnknown, nullptr), E_INVALIDARG);
  void* out = nullptr;
  EXPECT_EQ(sp->QueryService(kOtherGroup, IID_IUnknown, &out), E_NOINTERFACE);
}

// The fixture registers only the package, not the shell control, so the service cannot be given
// out. Creating the tool window succeeds all the same, with its caption and bitmap, and only the
// object in its frame is null.
TEST_F(PackageTest, WithoutTheShellControlTheShellWindowStillOpensEmpty) {
  auto p = Load();
  ComPtr<IInteractiveShell> shell;
  EXPECT_EQ(env_.QueryService(SID_SInteractiveShell, shell.Put()), E_NOINTERFACE);
  ASSERT_EQ(p->CreateTool(GUID_InteractiveShellToolWindow), S_OK);
  auto* frame = env_.Builtin<kx::host::UIShell>()->Frame(GUID_InteractiveShellToolWindow);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->caption(), u"Python Interactive Shell");
  EXPECT_EQ(frame->bitmap_resource(), 223);
  EXPECT_EQ(frame->object(), nullptr);
}

}  // namespace

namespace {

using packagetest::PackageTest;

// The test never creates the pane: it is found by its GUID with its name already set. It must stay
// hidden until something shows it.
TEST_F(PackageTest, RegisteredOutputPaneExistsInvisibleWithItsName) {
  auto p = Load();
  kx::com::ComPtr<IVsOutputWindow> output;
  ASSERT_EQ(env_.QueryService(SID_SVsOutputWindow, output.Put()), S_OK);
  kx::com::ComPtr<IVsOutputWindowPane> pane;
  ASSERT_EQ(output->GetPane(kx::project::OUTPUTPANEGUID, pane.Put()), S_OK);
  kx::com::Bstr name;
  pane->GetName(name.Put());
  EXPECT_EQ(name.View(), u"Python Output");
  EXPECT_FALSE(env_.Builtin<kx::host::OutputWindow>()->Pane(kx::project::OUTPUTPANEGUID)->visible());
}

}  // namespace

namespace {

// Load is not called here on purpose. Without the create flag the search fails, since no window
// exists yet. With FTW_fForceCreate the shell has to load the package to make the window, and the
// last check finds that package loaded.
TEST_F(PackageTest, FindingARegisteredToolWindowLoadsItsPackageToCreateIt) {
  kx::com::ComPtr<IVsUIShell> shell;
  ASSERT_EQ(env_.QueryService(SID_SVsUIShell, shell.Put()), S_OK);
  kx::com::ComPtr<IVsWindowFrame> frame;
  EXPECT_EQ(shell->FindToolWindow(0, kx::project::GUID_RunToolWindow, frame.Put()), E_FAIL);
  ASSERT_EQ(shell->FindToolWindow(FTW_fForceCreate, kx::project::GUID_RunToolWindow, frame.Put()), S_OK);
  EXPECT_EQ(frame->IsVisible(), S_OK);
  kx::com::ComPtr<IVsPackage> loaded;
  EXPECT_EQ(env_.FindPackage(kx::project::CLSID_ProjectPackage, loaded.Put()), S_OK);
}

}  // namespace
