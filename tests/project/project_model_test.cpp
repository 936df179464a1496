// The project model through its contracts: items and ids, adding, removing and
// renaming, configurations, and the factory.
#include <algorithm>

#include "platform/win/fileinfo.h"
#include "host/shell/scc_manager.h"
#include "project/model/add_item_filter.h"
#include "project_fixture.h"

namespace projtest {
namespace {

using kx::com::ComPtr;

// An empty template must still give a usable project: version, caption and folder are set and the
// provider makes its two configurations itself.
TEST_F(ProjectTest, NewProjectFromEmptyTemplateHasTheDefaultConfigurations) {
  auto p = NewProject();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Version(), u"1.2.1");
  EXPECT_EQ(p->Root()->Caption(), u"Demo");
  // The folder keeps its closing slash, and the caption above is the file name without its
  // extension.
  EXPECT_EQ(p->Folder(), W(dir_.string() + "/"));
  ComPtr<IVsCfgProvider> base;
  ASSERT_EQ(p->GetCfgProvider(base.Put()), S_OK);
  ComPtr<IVsCfgProvider2> provider;
  ASSERT_EQ(base->QueryInterface(KX_IID_PPV_ARGS(provider.Put())), S_OK);
  // The count is asked for first with no array, then the array is filled. The names come back as
  // strings the caller must free.
  ULONG n = 0;
  ASSERT_EQ(provider->GetCfgNames(0, nullptr, &n), S_OK);
  ASSERT_EQ(n, 2u);
  BSTR names[2] = {};
  ASSERT_EQ(provider->GetCfgNames(2, names, &n), S_OK);
  EXPECT_EQ(kx::com::OleStrView(names[0]), u"Debug");
  EXPECT_EQ(kx::com::OleStrView(names[1]), u"Release");
  SysFreeString(names[0]);
  SysFreeString(names[1]);
  BOOL dirty = FALSE;
  p->IsDirty(&dirty);
  EXPECT_TRUE(dirty);  // the default set changed the project
}

TEST_F(ProjectTest, ItemIdsAreCheckedAgainstTheLiveItems) {
  auto p = NewProject();
  // AddExistingFile takes the full path, and the new item becomes the root's first child because
  // the project is empty.
  ASSERT_EQ(p->AddExistingFile(W(Touch("a.py"))), S_OK);
  VSITEMID id = p->Root()->FirstChild()->Id();
  kx::com::Variant v;
  // NIL names no item and fails plainly, while SELECTION gets its own error: a property belongs to
  // one item, though commands accept that id.
  EXPECT_EQ(p->GetProperty(VSITEMID_NIL, VSHPROPID_Caption, &v), E_FAIL);
  EXPECT_EQ(p->GetProperty(VSITEMID_SELECTION, VSHPROPID_Caption, &v), E_UNEXPECTED);
  ASSERT_EQ(p->GetProperty(id, VSHPROPID_Parent, &v), S_OK);
  // The variant carries the id as a signed long, so it is cast back before comparing; the root's
  // id is negative in that form.
  EXPECT_EQ(static_cast<VSITEMID>(v.lVal), VSITEMID_ROOT);
  ASSERT_EQ(p->GetProperty(VSITEMID_ROOT, VSHPROPID_Parent, &v), S_OK);
  EXPECT_EQ(static_cast<VSITEMID>(v.lVal), VSITEMID_NIL);
  BOOL removed = FALSE;
  ASSERT_EQ(p->RemoveItem(0, id, &removed), S_OK);
  EXPECT_TRUE(removed);
  EXPECT_EQ(p->GetProperty(id, VSHPROPID_Caption, &v), E_FAIL);  // a stale id finds nothing
  EXPECT_TRUE(fs::exists(dir_ / "a.py"));                         // removed from the project only

  // An item of another project is not this project's.
  auto other = NewProject("Other.pythonproj");
  // By now p holds nothing but its root, and the id of b.py comes from the second project's live
  // item.
  ASSERT_EQ(other->AddExistingFile(W(Touch("b.py"))), S_OK);
  EXPECT_EQ(p->GetProperty(other->Root()->FirstChild()->Id(), VSHPROPID_Caption, &v), E_FAIL);
}

TEST_F(ProjectTest, AddingAPathTwiceReportsItAndKeepsOneItem) {
  auto p = NewProject();
  std::u16string a = W(Touch("a.py"));
  LPCOLESTR files[] = {a.c_str()};
  // Starts at Failure so that the Success checked below must have been written by the call.
  VSADDRESULT result = ADDRESULT_Failure;
  ASSERT_EQ(p->AddItem(VSITEMID_ROOT, VSADDITEMOP_OPENFILE, nullptr, 1, files, nullptr, &result), S_OK);
  EXPECT_EQ(result, ADDRESULT_Success);
  // The same path again fails and also overwrites the Success left by the first call. The error
  // text is read straight afterwards, before another call can replace it.
  EXPECT_EQ(p->AddItem(VSITEMID_ROOT, VSADDITEMOP_OPENFILE, nullptr, 1, files, nullptr, &result), E_FAIL);
  EXPECT_EQ(result, ADDRESULT_Failure);
  EXPECT_NE(ErrorText().find("already in the project"), std::string::npos);
  EXPECT_EQ(Files(p.Get()).size(), 1u);
  BOOL found = FALSE;
  VSDOCINPROJECT prio = 0;
  VSITEMID id = 0;
  // The lookup goes by full path and reports both the match and its priority.
  ASSERT_EQ(p->IsDocumentInProject(a.c_str(), &found, &prio, &id), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(prio, DP_Standard);
  // Wizards are not supported, whatever the file list holds.
  EXPECT_EQ(p->AddItem(VSITEMID_ROOT, VSADDITEMOP_RUNWIZARD, nullptr, 0, nullptr, nullptr, &result), E_NOTIMPL);
}

TEST_F(ProjectTest, RenameMovesTheFileAndTheItemToTheEnd) {
  auto p = NewProject();
  // Each file's text is its own first name, so the content later shows which file really moved.
  for (auto n : {"a.py", "b.py", "c.py"}) ASSERT_EQ(p->AddExistingFile(W(Touch(n, n))), S_OK);
  VSITEMID a = p->Root()->FirstChild()->Id();
  // Blanks around the label are trimmed, so " z.py " becomes z.py. The order a, b, c turns into b,
  // c, z because the renamed item goes to the end, but its id stays valid and is used for all
  // later renames.
  ASSERT_EQ(p->SetProperty(a, VSHPROPID_EditLabel, kx::com::Variant(u" z.py ")), S_OK);
  EXPECT_EQ(Files(p.Get()), (std::vector<std::string>{(dir_ / "b.py").string(), (dir_ / "c.py").string(),
                                                      (dir_ / "z.py").string()}));
  EXPECT_EQ(kxtest::ReadFile(dir_ / "z.py"), "a.py");
  EXPECT_FALSE(fs::exists(dir_ / "a.py"));

  // Same name: nothing; onto another file: refused and both files kept; invalid names: refused.
  EXPECT_EQ(p->SetProperty(a, VSHPROPID_EditLabel, kx::com::Variant(u"z.py")), S_OK);
  // b.py is an item of the project, while other.py below is only on disk; both block the rename,
  // so the check must cover the folder and not just the items.
  EXPECT_EQ(p->SetProperty(a, VSHPROPID_EditLabel, kx::com::Variant(u"b.py")), E_FAIL);
  EXPECT_NE(ErrorText().find("already exists"), std::string::npos);
  EXPECT_EQ(kxtest::ReadFile(dir_ / "b.py"), "b.py");
  Touch("other.py", "mine");
  EXPECT_EQ(p->SetProperty(a, VSHPROPID_EditLabel, kx::com::Variant(u"other.py")), E_FAIL);
  EXPECT_EQ(kxtest::ReadFile(dir_ / "other.py"), "mine");
  // A lone dot, an empty label and a name with a path separator are refused before the file is
  // touched.
  for (auto bad : {u".", u"", u"x/y.py"}) EXPECT_EQ(p->SetProperty(a, VSHPROPID_EditLabel, kx::com::Variant(bad)), E_FAIL);
  // A change of letter case alone moves the file.
  ASSERT_EQ(p->SetProperty(a, VSHPROPID_EditLabel, kx::com::Variant(u"Z.py")), S_OK);
  EXPECT_EQ(kxtest::ReadFile(dir_ / "Z.py"), "a.py");
}

TEST_F(ProjectTest, ProjectRenameAddsTheExtensionAndRefusesDotNames) {
  auto p = NewProject();
  // Saving with a null name writes to the current file, so Demo.pythonproj is surely there when
  // the rename is tried.
  ASSERT_EQ(p->Save(nullptr, TRUE, 0), S_OK);
  EXPECT_EQ(p->RenameProject(u"Next"), S_OK);
  EXPECT_EQ(p->FileName(), W(dir_ / "Next.pythonproj"));
  EXPECT_TRUE(fs::exists(dir_ / "Demo.pythonproj"));  // the old file stays
  // Only the project extension counts as one. "Demo.txt" keeps its ending and becomes
  // Demo.txt.pythonproj.
  EXPECT_EQ(p->RenameProject(u"Demo.txt"), S_OK);
  EXPECT_EQ(p->FileName(), W(dir_ / "Demo.txt.pythonproj"));
  // A leading dot leaves no base name, and a name of blanks is empty once trimmed.
  EXPECT_EQ(p->RenameProject(u".x"), E_FAIL);
  EXPECT_EQ(p->RenameProject(u"  "), E_FAIL);
}

TEST_F(ProjectTest, DeleteHandlerAndUniqueNames) {
  auto p = NewProject();
  // Starts as TRUE so the FALSE below must come from the call. A refusal is an answer in can with
  // S_OK, not an error code; only the selection id is a bad argument.
  BOOL can = TRUE;
  ASSERT_EQ(p->QueryDeleteItem(DELITEMOP_DeleteFromStorage, VSITEMID_ROOT, &can), S_OK);
  EXPECT_FALSE(can);
  ASSERT_EQ(p->QueryDeleteItem(DELITEMOP_RemoveFromProject, VSITEMID_ROOT, &can), S_OK);
  EXPECT_TRUE(can);
  EXPECT_EQ(p->QueryDeleteItem(DELITEMOP_RemoveFromProject, VSITEMID_SELECTION, &can), E_INVALIDARG);

  BSTR name = nullptr;
  // The name is "File", the first free number from 1 and the given extension with its dot. The
  // string belongs to the caller.
  ASSERT_EQ(p->GenerateUniqueItemName(VSITEMID_ROOT, u".py", nullptr, &name), S_OK);
  EXPECT_EQ(kx::com::OleStrView(name), u"File1.py");
  SysFreeString(name);
  Touch("File1.py");  // on disk, not in the project
  fs::create_directory(dir_ / "File2.py");  // a folder does not count
  // File1.py is taken on disk, so the search goes on to 2. The folder named File2.py does not
  // block that number.
  ASSERT_EQ(p->GenerateUniqueItemName(VSITEMID_ROOT, u".py", nullptr, &name), S_OK);
  EXPECT_EQ(kx::com::OleStrView(name), u"File2.py");
  SysFreeString(name);

  ASSERT_EQ(p->AddExistingFile(W(Touch("gone.py"))), S_OK);
  // Unlike RemoveItem, this takes the file off the disk too.
  ASSERT_EQ(p->DeleteItem(DELITEMOP_DeleteFromStorage, p->Root()->FirstChild()->Id()), S_OK);
  EXPECT_FALSE(fs::exists(dir_ / "gone.py"));
}

TEST_F(ProjectTest, AddNewItemCopiesATemplateAndAsksBeforeOverwriting) {
  auto p = NewProject();
  fs::path t = Touch("templates/item.py", "template");
  std::u16string tw = W(t);
  LPCOLESTR files[] = {tw.c_str()};
  VSADDRESULT result = ADDRESULT_Failure;
  // The list holds the source and the separate name gives the target, which lands in the project
  // folder.
  ASSERT_EQ(p->AddItem(VSITEMID_ROOT, VSADDITEMOP_CLONEFILE, u"new.py", 1, files, nullptr, &result), S_OK);
  EXPECT_EQ(kxtest::ReadFile(dir_ / "new.py"), "template");

  Touch("kept.py", "mine");
  // The answer is set before the call that shows the box. No keeps the text on disk but still adds
  // kept.py to the project.
  ui_->Answer(win::IDNO);
  ASSERT_EQ(p->AddItem(VSITEMID_ROOT, VSADDITEMOP_CLONEFILE, u"kept.py", 1, files, nullptr, &result), S_OK);
  EXPECT_EQ(kxtest::ReadFile(dir_ / "kept.py"), "mine");
  // One box so far: new.py did not exist, so the first add asked nothing.
  EXPECT_EQ(ui_->count(), 1u);
  ui_->Answer(win::IDCANCEL);
  Touch("c.py", "mine");
  ASSERT_EQ(p->AddItem(VSITEMID_ROOT, VSADDITEMOP_CLONEFILE, u"c.py", 1, files, nullptr, &result), S_OK);
  // Cancel is a success code with its own result value, and c.py is not added. That leaves two
  // items, new.py and kept.py.
  EXPECT_EQ(result, ADDRESULT_Cancel);
  EXPECT_EQ(Files(p.Get()).size(), 2u);

  // A template that is not there adds nothing.
  std::u16string missing = W(dir_ / "none.py");
  LPCOLESTR none[] = {missing.c_str()};
  EXPECT_EQ(p->AddItem(VSITEMID_ROOT, VSADDITEMOP_CLONEFILE, u"x.py", 1, none, nullptr, &result), E_FAIL);
  EXPECT_EQ(Files(p.Get()).size(), 2u);
}

// Writes each configuration notice as one line of text, so a test can compare kind, names and
// order in a single list. Platform notices are declined and leave no line.
class RecordingCfgEvents : public kx::com::Object<IVsCfgProviderEvents> {
 public:
  HRESULT OnCfgNameAdded(LPCOLESTR n) override { return Log("added " + kx::WideToAnsi(kx::com::OleStrView(n))); }
  HRESULT OnCfgNameDeleted(LPCOLESTR n) override { return Log("deleted " + kx::WideToAnsi(kx::com::OleStrView(n))); }
  HRESULT OnCfgNameRenamed(LPCOLESTR o, LPCOLESTR n) override {
    return Log("renamed " + kx::WideToAnsi(kx::com::OleStrView(o)) + " " + kx::WideToAnsi(kx::com::OleStrView(n)));
  }
  HRESULT OnPlatformNameAdded(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT OnPlatformNameDeleted(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT Log(std::string s) {
    log.push_back(std::move(s));
    return S_OK;
  }
  std::vector<std::string> log;
};

TEST_F(ProjectTest, ConfigurationsAddCloneRenameDeleteWithNotices) {
  auto p = NewProject();
  auto* provider = p->Provider();
  auto sink = kx::com::Make<RecordingCfgEvents>();
  DWORD cookie = 0;
  ASSERT_EQ(provider->AdviseCfgProviderEvents(sink.Get(), &cookie), S_OK);
  // Cookies start at 1.
  EXPECT_EQ(cookie, 1u);

  // The platform is the empty string here. The pointer is borrowed from the provider and is not
  // released.
  auto* debug = provider->FindByName(u"Debug", u"");
  // Every setting gets a value that differs from its default, so the checks on the clone can tell
  // a copied field from one left alone.
  debug->Settings().launchArgs = u"-O";
  debug->Settings().launchCmdLine = u"main.py";
  debug->Settings().buildOutputs = u"out";
  debug->Settings().scriptArgs = u"--x";
  debug->Settings().runInShell = true;
  debug->Settings().verbose = true;
  EXPECT_EQ(provider->AddCfgsOfCfgName(u"debug", nullptr, FALSE), E_FAIL);  // names ignore case
  // A missing source configuration makes the whole call fail, so no "Test" is left behind to block
  // the next call.
  EXPECT_EQ(provider->AddCfgsOfCfgName(u"Test", u"Missing", FALSE), E_FAIL);
  ASSERT_EQ(provider->AddCfgsOfCfgName(u"Test", u"Debug", FALSE), S_OK);
  auto* test = provider->FindByName(u"Test", u"");
  ASSERT_TRUE(test);
  // A clone takes the launch arguments, command line and build outputs. Script arguments, the
  // shell flag and verbose start from their defaults.
  EXPECT_EQ(test->Settings().launchArgs, u"-O");
  EXPECT_EQ(test->Settings().launchCmdLine, u"main.py");
  EXPECT_EQ(test->Settings().buildOutputs, u"out");
  EXPECT_EQ(test->Settings().scriptArgs, u"");
  EXPECT_FALSE(test->Settings().runInShell);
  EXPECT_FALSE(test->Settings().verbose);

  // A rename onto an existing configuration is refused. The good one below changes the object in
  // place, so the test pointer stays usable and reports the new name.
  EXPECT_EQ(provider->RenameCfgsOfCfgName(u"Test", u"Release"), E_FAIL);
  ASSERT_EQ(provider->RenameCfgsOfCfgName(u"Test", u"Trial"), S_OK);
  EXPECT_EQ(test->CanonicalName(), u"Trial");
  // The old name is unknown after the rename, so only Trial can be deleted.
  EXPECT_EQ(provider->DeleteCfgsOfCfgName(u"Test"), E_FAIL);
  ASSERT_EQ(provider->DeleteCfgsOfCfgName(u"Trial"), S_OK);
  EXPECT_EQ(provider->Names(), (std::vector<std::u16string>{u"Debug", u"Release"}));
  // Three lines for three successes: the refused add, clone, rename and delete calls sent no
  // notice.
  EXPECT_EQ(sink->log, (std::vector<std::string>{"added Test", "renamed Test Trial", "deleted Trial"}));
  EXPECT_EQ(provider->UnadviseCfgProviderEvents(cookie), S_OK);
  // The cookie is spent after the first call.
  EXPECT_EQ(provider->UnadviseCfgProviderEvents(cookie), CONNECT_E_NOCONNECTION);

  // GetCfgs: count 0 asks for the number; a larger count fills what there is.
  ULONG n = 0;
  ASSERT_EQ(provider->GetCfgs(0, nullptr, &n, nullptr), S_OK);
  EXPECT_EQ(n, 2u);
  IVsCfg* cfgs[3] = {};
  // There is room for three but only two exist, so n comes back as 2 and the last slot is not
  // touched by the loop below. Each returned pointer holds a reference to release.
  ASSERT_EQ(provider->GetCfgs(3, cfgs, &n, nullptr), S_OK);
  EXPECT_EQ(n, 2u);
  BOOL debug_only = FALSE;
  // The first one is Debug, as the provider lists them in the order of its names.
  cfgs[0]->get_IsDebugOnly(&debug_only);
  EXPECT_TRUE(debug_only);
  for (ULONG i = 0; i < n; ++i) cfgs[i]->Release();
  // The count is the only way to learn how much was filled, so leaving it out is an error.
  EXPECT_EQ(provider->GetCfgs(3, cfgs, nullptr, nullptr), E_INVALIDARG);
  ComPtr<IVsCfg> byName;
  // Lookup by name ignores case, but OpenProjectCfg wants the canonical name exactly: "release"
  // works here and fails there.
  EXPECT_EQ(provider->GetCfgOfName(u"release", nullptr, byName.Put()), S_OK);
  ComPtr<IVsProjectCfg> exact;
  EXPECT_EQ(provider->OpenProjectCfg(u"release", exact.Put()), E_INVALIDARG);
  EXPECT_EQ(provider->OpenProjectCfg(u"Release", exact.Put()), S_OK);
}

TEST_F(ProjectTest, FactoryRefusesUnknownFlagsAndClonesIntoAWritableFile) {
  auto factory = kx::com::Make<kx::project::CPythonProjectFactory>(env_->site());
  fs::path templ = Touch("t/ro.pythonproj", "");
  // A plain file copy could carry the read-only mark along, and the new project could then not be
  // saved.
  win::SetReadOnly(templ, true);
  ComPtr<IVsHierarchy> h;
  BOOL canceled = FALSE;
  std::u16string t = W(templ), loc = W(dir_.string() + "/");
  // The flags are 0, neither clone nor open. The call must fail before it copies anything, so no
  // Flag.pythonproj may appear.
  EXPECT_EQ(factory->CreateProject(t.c_str(), loc.c_str(), u"Flag.pythonproj", 0, kx::com::IidOf<IVsHierarchy>(),
                                   reinterpret_cast<void**>(h.Put()), &canceled),
            E_FAIL);
  EXPECT_FALSE(fs::exists(dir_ / "Flag.pythonproj"));

  auto p = Open(dir_ / "Demo.pythonproj", &templ);
  ASSERT_TRUE(p);
  EXPECT_FALSE(win::IsReadOnly(dir_ / "Demo.pythonproj"));
  EXPECT_EQ(p->Root()->Caption(), u"Demo");
  ASSERT_EQ(p->Save(nullptr, TRUE, 0), S_OK);

  // Reads back the saved file while p is still open. Folder and caption come from the path, and a
  // loaded project starts unchanged, unlike a new one.
  auto again = Open(dir_ / "Demo.pythonproj");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Folder(), W(dir_.string() + "/"));
  EXPECT_EQ(again->Root()->Caption(), u"Demo");
  EXPECT_FALSE(again->IsDirty());
}

TEST_F(ProjectTest, FileDirtyMonitorRemembersPathsExactly) {
  auto m = kx::project::FileDirtyMonitor();
  BOOL dirty = FALSE;
  ASSERT_EQ(m->IsDirty(u"/a.py", &dirty), S_OK);
  EXPECT_TRUE(dirty);  // first seen: dirty
  // Only an explicit mark makes a path clean.
  m->MarkClean(u"/a.py");
  m->IsDirty(u"/a.py", &dirty);
  EXPECT_FALSE(dirty);
  // A path that differs in case alone is a new path and starts dirty; the mark on /a.py does not
  // carry over.
  m->IsDirty(u"/A.py", &dirty);
  EXPECT_TRUE(dirty);
}

}  // namespace
}  // namespace projtest

namespace projtest {
namespace {

// Logs additions, deletions and property changes as text and stays quiet on the rest. It can also
// unsubscribe itself in the middle of a notice, which tests that the project copes with its list
// of sinks changing while it is telling them.
class RecordingHierarchyEvents : public kx::com::Object<IVsHierarchyEvents> {
 public:
  HRESULT OnItemAdded(VSITEMID parent, VSITEMID, VSITEMID added) override {
    // Ids vary, so only two facts are logged as 0 or 1: whether the parent is the root and whether
    // the new id is nonzero. A file added under the root gives "added 1 1".
    log.push_back("added " + std::to_string(parent == VSITEMID_ROOT) + " " + std::to_string(added != 0));
    return S_OK;
  }
  HRESULT OnItemsAppended(VSITEMID) override { return S_OK; }
  HRESULT OnItemDeleted(VSITEMID) override {
    // The cookie is set to 0 before the unsubscribe call starts, so a second deletion notice could
    // not use it again.
    log.push_back("deleted");
    // A sink may leave while it is told.
    if (project && cookie) project->UnadviseHierarchyEvents(std::exchange(cookie, 0));
    return S_OK;
  }
  HRESULT OnPropertyChanged(VSITEMID, VSHPROPID prop, DWORD) override {
    log.push_back("changed " + std::to_string(prop));
    return S_OK;
  }
  HRESULT OnInvalidateItems(VSITEMID) override { return S_OK; }
  HRESULT OnInvalidateIcon(void*) override { return S_OK; }
  std::vector<std::string> log;
  // A plain pointer that holds no reference, so the project must outlive its use here. While it is
  // null the sink never leaves.
  IVsHierarchy* project = nullptr;
  DWORD cookie = 0;
};

TEST_F(ProjectTest, HierarchyEventsFollowTheItems) {
  auto p = NewProject();
  auto sink = kx::com::Make<RecordingHierarchyEvents>();
  // The cookie goes straight into the sink, which needs it to leave later.
  ASSERT_EQ(p->AdviseHierarchyEvents(sink.Get(), &sink->cookie), S_OK);
  sink->project = p.Get();
  ASSERT_EQ(p->AddExistingFile(W(Touch("quiet.py"))), S_OK);
  EXPECT_TRUE(sink->log.empty());  // children not asked for yet
  kx::com::Variant v;
  // Asking for the first child is what turns the notices on: quiet.py went in silently, and
  // told.py is announced.
  p->GetProperty(VSITEMID_ROOT, VSHPROPID_FirstChild, &v);
  ASSERT_EQ(p->AddExistingFile(W(Touch("told.py"))), S_OK);
  VSITEMID told = p->Root()->LastChild()->Id();
  // Setting the caption sends the property's own id, seen in the log as -2003.
  ASSERT_EQ(p->SetProperty(told, VSHPROPID_Caption, kx::com::Variant(u"Shown")), S_OK);
  // The removed flag is optional. This deletion is also where the sink unsubscribes, so after.py
  // adds no line.
  ASSERT_EQ(p->RemoveItem(0, told, nullptr), S_OK);
  ASSERT_EQ(p->AddExistingFile(W(Touch("after.py"))), S_OK);  // the sink has left
  EXPECT_EQ(sink->log, (std::vector<std::string>{"added 1 1", "changed -2003", "deleted"}));
}

TEST_F(ProjectTest, SourceControlRegistrationFollowsTheProject) {
  // Written by hand so that opening the project has to read the four source-control values from
  // the file and register them.
  kxtest::WriteFile(dir_ / "Scc.pythonproj", R"(<VisualStudioProject><pythonproj Version="1.2.1"
      SccProjectName="$/app" SccLocalPath="." SccAuxPath="aux" SccProvider="prov"/></VisualStudioProject>)");
  auto p = Open(dir_ / "Scc.pythonproj");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->SccRegistered());
  ComPtr<IVsSccManager2> scc;
  ASSERT_EQ(env_->QueryService(SID_SVsSccManager, scc.Put()), S_OK);
  // The manager's own list is read, not just the project's flag, so both sides are checked before
  // and after closing.
  auto regs = kx::host::SccRegistrations(scc.Get());
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].projectName, u"$/app");
  EXPECT_EQ(regs[0].auxPath, u"aux");
  EXPECT_EQ(regs[0].localPath, u".");
  EXPECT_EQ(regs[0].provider, u"prov");
  ASSERT_EQ(p->Save(nullptr, TRUE, 0), S_OK);
  // Saving must write the values back in this order with their text unchanged.
  EXPECT_NE(kxtest::ReadFile(dir_ / "Scc.pythonproj").find(R"(SccProjectName="$/app" SccLocalPath="." SccAuxPath="aux")"),
            std::string::npos);
  // Closing unregisters, but the object lives on through p and can still be asked.
  p->Close();
  EXPECT_TRUE(kx::host::SccRegistrations(scc.Get()).empty());
  EXPECT_FALSE(p->SccRegistered());
}

TEST_F(ProjectTest, RememberingSaveUnderANewNameMovesTheProjectsIdentity) {
  auto p = NewProject();
  ASSERT_EQ(p->Save(nullptr, TRUE, 0), S_OK);
  std::u16string renamed = W(dir_ / "Renamed.pythonproj");
  // TRUE asks the project to remember the new name. The 5 is a format index that is kept as given
  // and handed back by GetCurFile.
  ASSERT_EQ(p->Save(renamed.c_str(), TRUE, 5), S_OK);
  LPOLESTR cur = nullptr;
  DWORD format = 0;
  ASSERT_EQ(p->GetCurFile(&cur, &format), S_OK);
  EXPECT_EQ(kx::com::OleStrView(cur), renamed);
  EXPECT_EQ(format, 5u);
  // The path was allocated for the caller, as is the format list below.
  CoTaskMemFree(cur);
  EXPECT_EQ(p->Root()->Caption(), u"Renamed");
  // A copy that is not remembered leaves the identity alone.
  std::u16string copy = W(dir_ / "Copy.pythonproj");
  // Makes the project dirty first. Saving a copy must not clear that, since the project's own file
  // still lacks x.py.
  ASSERT_EQ(p->AddExistingFile(W(Touch("x.py"))), S_OK);
  ASSERT_EQ(p->Save(copy.c_str(), FALSE, 0), S_OK);
  EXPECT_TRUE(p->IsDirty());
  EXPECT_EQ(p->FileName(), renamed);
  LPOLESTR list = nullptr;
  ASSERT_EQ(p->GetFormatList(&list), S_OK);
  EXPECT_NE(kx::com::OleStrView(list).find(u"*.pythonproj"), std::u16string::npos);
  CoTaskMemFree(list);
}

}  // namespace
}  // namespace projtest

namespace projtest {
namespace {

TEST_F(ProjectTest, BrowserPreviewIsOfferedOnlyForWebFilesAndMenusFollowTheSelection) {
  auto p = NewProject();
  std::vector<VSITEMID> ids;
  for (auto n : {"a.xml", "b.htm", "c.py"}) {
    ASSERT_EQ(p->AddExistingFile(W(Touch(n))), S_OK);
    ids.push_back(p->Root()->LastChild()->Id());
  }
  // Sets the selection, asks about one command for it and returns the flags. They start at 0, so
  // any set bit comes from the project.
  auto status = [&](std::vector<VSITEMID> sel, ULONG cmd) {
    p->SetSelection(std::move(sel));
    OLECMD c{cmd, 0};
    p->QueryStatusCommand(VSITEMID_SELECTION, &GUID_VSStandardCommandSet97, 1, &c, nullptr);
    return c.cmdf;
  };
  // Command 334 needs every selected item to qualify: .xml with .htm does, while adding the .py
  // file or choosing the root turns it off.
  EXPECT_TRUE(status({ids[0], ids[1]}, 334) & OLECMDF_ENABLED);
  EXPECT_FALSE(status({ids[0], ids[1], ids[2]}, 334) & OLECMDF_ENABLED);
  EXPECT_FALSE(status({VSITEMID_ROOT}, 334) & OLECMDF_ENABLED);

  std::vector<kx::project::CHierItem*> files, mixed, root;
  for (auto* c = p->Root()->FirstChild(); c; c = c->NextSibling()) files.push_back(c);
  mixed = files;
  mixed.push_back(p->Root());
  root.push_back(p->Root());
  // The menu number depends on the kinds selected: 1 for the root, 2 for files whether one or
  // three, and 4 when both are mixed.
  EXPECT_EQ(p->ContextMenuFor(root), 1);
  EXPECT_EQ(p->ContextMenuFor({files[0]}), 2);
  EXPECT_EQ(p->ContextMenuFor(files), 2);
  EXPECT_EQ(p->ContextMenuFor(mixed), 4);

  // The clipboard commands are the clipboard handler's.
  OLECMD cut{16, 0};
  EXPECT_EQ(p->QueryStatusCommand(VSITEMID_ROOT, &GUID_VSStandardCommandSet97, 1, &cut, nullptr), S_OK);
  EXPECT_TRUE(cut.cmdf & OLECMDF_SUPPORTED);
}

}  // namespace
}  // namespace projtest

namespace projtest {
namespace {

// Stands in for an open document. It is always dirty, and its save writes nothing to disk but
// reports success along with the name set by the test.
class FakeDocData : public kx::com::Object<IVsPersistDocData> {
 public:
  HRESULT IsDocDataDirty(BOOL* d) override {
    *d = TRUE;
    return S_OK;
  }
  // A null name means the document kept its path. Otherwise the new string passes to the caller.
  HRESULT SaveDocData(DWORD, BSTR* renamed, BOOL* canceled) override {
    *renamed = new_name.empty() ? nullptr : kx::com::AllocBstr(new_name);
    *canceled = FALSE;
    return S_OK;
  }
  HRESULT SetUntitledDocPath(LPCOLESTR) override { return S_OK; }
  std::u16string new_name;
};

TEST_F(ProjectTest, SavingAnItemUnderANewNameMovesTheItem) {
  auto p = NewProject();
  ASSERT_EQ(p->AddExistingFile(W(Touch("a.py"))), S_OK);
  VSITEMID id = p->Root()->FirstChild()->Id();
  auto doc = kx::com::Make<FakeDocData>();
  // canceled starts as TRUE, so the FALSE checked at the end must have been written by the save.
  BOOL dirty = FALSE, canceled = TRUE;
  ASSERT_EQ(p->IsItemDirty(id, doc->GetUnknown(), &dirty), S_OK);
  EXPECT_TRUE(dirty);
  // A missing document is a bad argument when asking for dirty, but "not running" when saving. The
  // root is refused because it is not a file item.
  EXPECT_EQ(p->IsItemDirty(id, nullptr, &dirty), E_INVALIDARG);
  EXPECT_EQ(p->SaveItem(0, nullptr, VSITEMID_ROOT, doc->GetUnknown(), &canceled), E_INVALIDARG);
  EXPECT_EQ(p->SaveItem(0, nullptr, id, nullptr, &canceled), OLE_E_NOTRUNNING);
  doc->new_name = W(dir_ / "b.py");
  // The item follows the name the document hands back: its path and caption become b.py, although
  // no such file was written.
  ASSERT_EQ(p->SaveItem(0, nullptr, id, doc->GetUnknown(), &canceled), S_OK);
  EXPECT_FALSE(canceled);
  EXPECT_EQ(Files(p.Get()), std::vector<std::string>{(dir_ / "b.py").string()});
  EXPECT_EQ(p->Root()->FirstChild()->Caption(), u"b.py");
}

}  // namespace
}  // namespace projtest

namespace projtest {
namespace {

TEST(AddItemFilter, PatternsFromTheExtensionsSetting) {
  // Each extension gets a star in front and the separator becomes a comma and a blank; one that
  // has a star already, as below, gets no second.
  EXPECT_EQ(kx::project::ExtensionPatterns(u".py;.pyw"), u"*.py, *.pyw");
  EXPECT_EQ(kx::project::ExtensionPatterns(u"*.py"), u"*.py");
  // The text before the bracket is kept and the old patterns are replaced. The list then appears
  // twice, once for display inside the brackets and once after the semicolon for matching.
  EXPECT_EQ(kx::project::BuildAddItemFilter(u"Python Files (*.py;*.pyw)", u".py;.pyw"),
            u"Python Files (*.py, *.pyw);*.py, *.pyw");
  // Without a bracket there is no place for the patterns, and without extensions there is nothing
  // to put in; both give an empty filter.
  EXPECT_EQ(kx::project::BuildAddItemFilter(u"No bracket", u".py"), u"");
  EXPECT_EQ(kx::project::BuildAddItemFilter(u"Files (", u""), u"");
}

}  // namespace
}  // namespace projtest

namespace projtest {
namespace {

TEST_F(ProjectTest, StartupScriptComesFromTheProjectsFilesInOrder) {
  auto p = NewProject();
  for (auto n : {"readme.txt", "app.PY", "tool.pyw", "main.py"}) ASSERT_EQ(p->AddExistingFile(W(Touch(n))), S_OK);
  auto* debug = p->Provider()->FindByName(u"Debug", u"");
  // The files are tried in project order. readme.txt is no script, app.PY fails because the match
  // heeds case, and tool.pyw is the first hit. main.py comes later and its name earns no
  // preference.
  EXPECT_EQ(debug->FindStartupScript(), W(dir_ / "tool.pyw"));
}

}  // namespace
}  // namespace projtest

#include <spawn.h>
#include <sys/wait.h>

#include "project/model/ui_strings.h"

// Handed to the child as its environment, which is how it receives the variable set just before
// the start.
extern char** environ;

namespace projtest {
namespace {

// Run by the test below in a child started under a bare program name, from a folder
// that does not hold the program: the UI texts are found after the directory changed.
TEST(UiStrings, FoundAfterTheDirectoryChanged) {
  // The directory belongs to the whole process, so changing it in a normal run would disturb other
  // tests. Hence this runs only in a child of its own.
  if (!std::getenv("KX_UI_STRINGS_CHILD")) GTEST_SKIP() << "runs in the child of StartedUnderARelativeName";
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(kx::project::UiString(19), u"Debug");
}

TEST(UiStrings, StartedUnderARelativeName) {
  // The real path is used to start the program, while the child's first argument is the bare name
  // "project_tests", which cannot be resolved from "/".
  std::string self = fs::canonical("/proc/self/exe").string();
  std::vector<std::string> args = {"project_tests", "--gtest_filter=UiStrings.FoundAfterTheDirectoryChanged"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change or go away before the
  // start. The list has to end with a null.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv("KX_UI_STRINGS_CHILD", "1", 1);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, with 0 for success. The variable is needed only
  // up to this call and is then removed, so the test above stays skipped in this process.
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  ::unsetenv("KX_UI_STRINGS_CHILD");
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit status means something only after a normal exit, so that is checked first. A crash of
  // the child therefore counts as a failure too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace projtest
