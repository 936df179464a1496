// Launch settings of a configuration: defaults, derived values, the automation
// interfaces by name, the two property pages and the output groups.
#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch.h"
#include "platform/win/registry.h"
#include "project/launch/config_pages.h"
#include "project/launch/python_config.h"
#include "support/test_env.h"

namespace {

using kx::com::ComPtr;
using kx::launch::PythonConfig;

// Tests launch settings from their text forms up to the COM interfaces, property pages and output
// groups that show them. FakeOwner takes the project's place: it counts dirty notifications,
// supplies the folder /work/ and lists whatever files a test puts in it. Make builds a
// configuration on that owner from a plain pointer, and the tests declare the owner first so that
// it is destroyed last. Ports need care throughout: text and the launch page cut them to a signed
// 16-bit value, while automation keeps 32 bits.
class FakeOwner : public kx::launch::ConfigOwner {
 public:
  void SetConfigDirty() override { ++dirty; }
  std::u16string ConfigProjectFolder() override { return u"/work/"; }
  HRESULT ConfigProvider(IVsProjectCfgProvider** p) override {
    *p = nullptr;
    return E_NOTIMPL;
  }
  std::u16string ConfigUiString(unsigned id) override { return id == 19 ? u"Debug" : id == 20 ? u"Release" : u"Text"; }
  // The two lists run in parallel: the name and the path at one index belong to the same file.
  void ShownFiles(std::vector<std::u16string>* names, std::vector<std::u16string>* paths) override {
    for (auto& n : files) {
      names->push_back(n);
      paths->push_back(u"/work/" + n);
    }
  }
  int dirty = 0;
  std::vector<std::u16string> files;
};

ComPtr<PythonConfig> Make(FakeOwner* owner, std::u16string name = u"Debug") {
  return kx::com::Make<PythonConfig>(owner, std::move(name), u"");
}

TEST(LaunchSettings, DerivedValuesAndTextForms) {
  kx::launch::LaunchSettings s;
  EXPECT_EQ(kx::launch::InterpreterSwitches(s), u"");
  s.dontImplyImportSite = s.unbufferedBinary = s.verbose = true;
  // Each switch brings its own leading space, so the text can be appended directly to a command,
  // and no switches give an empty string. The order is fixed.
  EXPECT_EQ(kx::launch::InterpreterSwitches(s), u" -S -u -v");
  s.dontImplyImportSite = false;
  EXPECT_EQ(kx::launch::InterpreterSwitches(s), u" -u -v");

  EXPECT_TRUE(kx::launch::FlagFromText(u"True"));
  // Case matters: "True" counts as set, a lower-case "t" does not.
  EXPECT_FALSE(kx::launch::FlagFromText(u"t"));
  EXPECT_FALSE(kx::launch::FlagFromText(u""));

  struct {
    const char16_t* text;
    std::int16_t port;
  } ports[] = {{u"9000", 9000}, {u"40000", -25536}, {u"", 0}, {u"abc", 0}, {u"-1", -1}, {u"65536", 0}};
  // The number is cut to 16 bits and read as signed: 40000 - 65536 = -25536, and 65536 wraps to 0.
  // Text that is no number gives 0 and not the default port.
  for (auto& p : ports) EXPECT_EQ(kx::launch::PortFromText(p.text), p.port) << kx::WideToAnsi(p.text);

  EXPECT_EQ(kx::launch::ListenerPortFromSetting(std::nullopt), 9000);
  // An empty setting counts as a missing one, and both fall back to 9000.
  EXPECT_EQ(kx::launch::ListenerPortFromSetting(std::string()), 9000);
  EXPECT_EQ(kx::launch::ListenerPortFromSetting(std::string("8500")), 8500);
}

TEST(LaunchSettings, NewConfigurationTakesTheMachinePortSetting) {
  FakeOwner owner;
  EXPECT_EQ(Make(&owner)->Settings().listenerPort, 9000);
  // The setting is read when a configuration is made, so it must be in place before the second
  // Make.
  win::registry::SetValue(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix", "RemoteWatcherPort",
                          std::string("8500"));
  EXPECT_EQ(Make(&owner)->Settings().listenerPort, 8500);
}

TEST(LaunchSettings, StartupScriptIsTheFirstNameEndingInAnExtensionCaseSensitively) {
  FakeOwner owner;
  // The list is searched in order. app.PY is passed over because of its case, and tool.pyw comes
  // before main.py, so it wins.
  owner.files = {u"readme.txt", u"app.PY", u"tool.pyw", u"main.py"};
  auto c = Make(&owner);
  EXPECT_EQ(c->FindStartupScript(), u"/work/tool.pyw");
  // A name that is only "py" has no dot and so no extension. The list changes after Make, which
  // shows that the search asks the owner again.
  owner.files = {u"readme.txt", u"py"};
  EXPECT_EQ(c->FindStartupScript(), u"");
}

TEST(LaunchSettings, AutomationByNameMarksDirtyAndRefusesWrongTypes) {
  FakeOwner owner;
  auto c = Make(&owner);
  ComPtr<IPythonConfigProps> py;
  ComPtr<IProjectConfigProps> gen;
  ASSERT_EQ(c->QueryInterface(KX_IID_PPV_ARGS(py.Put())), S_OK);
  // Both interfaces come from one object and work on the same settings, so a value put through one
  // can be read through the other.
  ASSERT_EQ(c->QueryInterface(KX_IID_PPV_ARGS(gen.Put())), S_OK);

  ASSERT_EQ(kx::com::PutProperty(py.Get(), u"RemotePort", kx::com::Variant(LONG{40000})), S_OK);
  EXPECT_EQ(c->Settings().listenerPort, 40000);  // automation keeps 32 bits
  ASSERT_EQ(kx::com::PutProperty(py.Get(), u"CommandLine", kx::com::Variant(u"main.py")), S_OK);
  kx::com::Variant v;
  ASSERT_EQ(kx::com::GetProperty(gen.Get(), u"BuildArguments", &v), S_OK);
  EXPECT_EQ(kx::com::OleStrView(v.bstrVal), u"main.py");  // one setting, two names
  // The two puts each marked the project dirty, and the read between them and this check added
  // nothing.
  EXPECT_EQ(owner.dirty, 2);

  ASSERT_EQ(kx::com::PutProperty(py.Get(), u"Verbose", kx::com::Variant(true)), S_OK);
  ASSERT_EQ(kx::com::GetProperty(gen.Get(), u"LaunchOptions", &v), S_OK);
  EXPECT_EQ(kx::com::OleStrView(v.bstrVal), u" -v");
  // A flag is true exactly for VARIANT_TRUE.
  ASSERT_EQ(py->put_Verbose(1), S_OK);
  // VARIANT_TRUE is -1, so the value 1 counts as false and clears the flag that was set by name
  // above.
  EXPECT_FALSE(c->Settings().verbose);

  // The Python interface doesn't know this name, so the call fails before the value matters. The
  // general interface knows it and refuses the text because it can't become a boolean.
  EXPECT_EQ(kx::com::PutProperty(py.Get(), u"RunInShell", kx::com::Variant(u"maybe")), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(kx::com::PutProperty(gen.Get(), u"RunInShell", kx::com::Variant(u"maybe")), DISP_E_TYPEMISMATCH);
  // LaunchOptions is derived from the flags, so it can be read but not assigned.
  EXPECT_FALSE(SUCCEEDED(kx::com::PutProperty(gen.Get(), u"LaunchOptions", kx::com::Variant(u" -S"))));
}

TEST(LaunchSettings, PagesAndProjectConfigurationDifferences) {
  FakeOwner owner;
  auto c = Make(&owner);
  CAUUID pages{};
  ASSERT_EQ(c->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], CLSID_LaunchPPG);
  EXPECT_EQ(pages.pElems[1], CLSID_CustomPPG);
  // GetPages allocates the array and the caller has to free it, here before the structure is used
  // again.
  CoTaskMemFree(pages.pElems);

  auto generic = kx::com::Make<kx::launch::ProjectConfig>(&owner, u"Debug", u"");
  ASSERT_EQ(generic->GetPages(&pages), S_OK);
  EXPECT_EQ(pages.cElems, 1u);
  CoTaskMemFree(pages.pElems);
  generic->Settings().verbose = true;
  // The plain configuration ignores the interpreter flags: verbose is set, yet no switch appears.
  EXPECT_EQ(generic->LaunchOptions(), u"");
  ComPtr<IPythonConfigProps> none;
  EXPECT_EQ(generic->QueryInterface(KX_IID_PPV_ARGS(none.Put())), E_NOINTERFACE);
}

TEST(LaunchSettings, LaunchPageAppliesToEveryObjectCustomPageToTheFirst) {
  FakeOwner owner;
  auto a = Make(&owner, u"A"), b = Make(&owner, u"B");
  a->Settings().scriptArgs = u"-x";
  std::vector<ComPtr<IUnknown>> objects{ComPtr<IUnknown>(a->GetUnknown()), ComPtr<IUnknown>(b->GetUnknown())};

  kx::launch::LaunchPage launch;
  // The order matters: Show fills the controls from the objects given here, typing and clicking
  // change only the controls, and Apply writes them back.
  launch.SetObjects(objects);
  launch.Show();
  EXPECT_EQ(launch.Text(kx::launch::IDC_SCRIPT_ARGS), u"-x");  // from the first object
  EXPECT_EQ(launch.Text(kx::launch::IDC_LISTENER_PORT), u"9000");
  EXPECT_FALSE(launch.IsDirty());
  launch.TypeText(kx::launch::IDC_LISTENER_PORT, u"40000");
  launch.Click(kx::launch::IDC_RUN_IN_SHELL);
  EXPECT_TRUE(launch.IsDirty());
  launch.Apply();
  EXPECT_FALSE(launch.IsDirty());
  for (auto* c : {a.Get(), b.Get()}) {
    EXPECT_EQ(c->Settings().listenerPort, -25536);  // cut to 16 bits by the page
    EXPECT_TRUE(c->Settings().runInShell);
    // The second object started without arguments. Apply also writes fields the user left alone,
    // so it takes over the value shown from the first.
    EXPECT_EQ(c->Settings().scriptArgs, u"-x");
  }

  kx::launch::CustomPage custom;
  custom.SetObjects(objects);
  custom.Show();
  custom.Click(kx::launch::IDC_VERBOSE);
  custom.Click(kx::launch::IDC_DONT_IMPLY_IMPORT_SITE);
  custom.Apply();
  // The switches come out in their fixed order, -S before -v, although the clicks were made the
  // other way round. The second object stays untouched.
  EXPECT_EQ(a->LaunchOptions(), u" -S -v");
  EXPECT_EQ(b->LaunchOptions(), u"");
}

TEST(LaunchSettings, BuiltOutputGroupResolvesBuildOutputs) {
  FakeOwner owner;
  auto c = Make(&owner);
  // The spaces around the path must be trimmed, and the relative path is resolved against the
  // owner's folder.
  c->Settings().buildOutputs = u"  out/app.py ";
  ComPtr<IVsOutputGroup> built, other;
  ASSERT_EQ(c->OpenOutputGroup(1, built.Put()), S_OK);
  EXPECT_EQ(c->OpenOutputGroup(2, other.Put()), E_FAIL);
  ULONG n = 0;
  // Asking with room for 0 items returns just the count, and the second call then fetches that
  // many.
  ASSERT_EQ(built->get_Outputs(0, nullptr, &n), S_OK);
  ASSERT_EQ(n, 1u);
  IVsOutput2* out = nullptr;
  ASSERT_EQ(built->get_Outputs(1, &out, &n), S_OK);
  BSTR b = nullptr;
  out->get_CanonicalName(&b);
  EXPECT_EQ(kx::com::OleStrView(b), u"/work/out/app.py");
  SysFreeString(b);
  out->get_DeploySourceURL(&b);
  EXPECT_EQ(kx::com::OleStrView(b), u"file:///work/out/app.py");
  SysFreeString(b);
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(out->get_Property(u"primaryoutputpath", &v), S_OK);
  VariantClear(&v);
  EXPECT_EQ(out->get_Property(u"Other", &v), E_INVALIDARG);
  // The fetched output carries a reference that the caller has to release.
  out->Release();

  ComPtr<IVsOutputGroup> sources;
  ASSERT_EQ(c->OpenOutputGroup(4, sources.Put()), S_OK);
  // The sources group can be opened, but listing its outputs fails.
  EXPECT_EQ(sources->get_Outputs(0, nullptr, &n), E_FAIL);
  c->Settings().buildOutputs.clear();
  ComPtr<IVsOutputGroup> empty;
  ASSERT_EQ(c->OpenOutputGroup(1, empty.Put()), S_OK);
  // With no build outputs set, the group succeeds with a count of 0 and does not report an error.
  ASSERT_EQ(empty->get_Outputs(0, nullptr, &n), S_OK);
  EXPECT_EQ(n, 0u);
}

}  // namespace
