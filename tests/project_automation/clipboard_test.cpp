// Clipboard and drag-and-drop of project items between projects of one solution
// and from the file system.
#include "host/shell/clipboard.h"
#include "host/shell/solution.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/registry.h"
#include "platform/com/data_object.h"
#include "project/model/project_clipboard.h"
#include "project/model/project_type.h"
#include "project/project_fixture.h"

namespace projtest {
namespace {

using kx::com::ComPtr;
using kx::project::CPythonProject;

class ClipboardTest : public ProjectTest {
 protected:
  // The base class comes first because it provides env_. The project type has to be registered
  // before the solution can create a project by its class id.
  void SetUp() override {
    ProjectTest::SetUp();
    DWORD cookie = 0;
    ASSERT_EQ(kx::project::RegisterProjectType(env_->site(), &cookie), S_OK);
    ASSERT_EQ(env_->QueryService(SID_SVsShellMonitorSelection, selection_.Put()), S_OK);
  }
  void TearDown() override {
    // The projects are closed while the environment they are sited in still exists, so this goes
    // before the base class's teardown.
    env_->Builtin<kx::host::Solution>()->CloseAll();
    ProjectTest::TearDown();
  }
  // A new project in the solution, with files a.py, b.py, ... of its own folder.
  CPythonProject* InSolution(const std::string& name, const std::vector<std::string>& files = {}) {
    fs::path templ = dir_ / "empty-template.pythonproj";
    // An empty template is enough; it is written once per test and cloned for each project under
    // the project's own folder and name.
    if (!fs::exists(templ)) kxtest::WriteFile(templ, "");
    fs::create_directories(dir_ / name);
    std::u16string t = W(templ), loc = W((dir_ / name).string() + "/"), n = W(name + ".pythonproj");
    ComPtr<IVsHierarchy> h;
    EXPECT_EQ(env_->Builtin<kx::host::Solution>()->CreateProject(kx::project::CLSID_PythonProject, t.c_str(),
                                                                 loc.c_str(), n.c_str(), CPF_CLONEFILE,
                                                                 IVsHierarchy::iid, reinterpret_cast<void**>(h.Put())),
              S_OK);
    // The local reference ends with this function, so the result is a borrowed pointer, good while
    // the solution keeps the project open. The cast holds because the class id above names this
    // type.
    auto* p = static_cast<CPythonProject*>(h.Get());
    for (const auto& f : files) EXPECT_EQ(p->AddExistingFile(W(Touch(name + "/" + f, "x = 1\n"))), S_OK);
    return p;
  }
  VSITEMID Item(CPythonProject* p, const std::string& file) {
    // The path is built from the project's own folder. The file must already be an item, since the
    // lookup's result is used unchecked.
    return p->FindByPath(W(fs::path(kx::WideToAnsi(p->Folder())) / file))->Id();
  }
  void Select(CPythonProject* p, const std::vector<VSITEMID>& items) {
    // The selection takes two lists side by side, one project and one id per item, so the same
    // project is repeated for each id.
    std::vector<IVsHierarchy*> hs(items.size(), p);
    selection_->SetCurrentSelection(static_cast<ULONG>(items.size()), hs.data(), items.data());
  }
  static std::vector<std::string> Names(CPythonProject* p) {
    std::vector<std::string> out;
    // Walks only the direct children of the project item, in tree order, so the checks on it also
    // test the order.
    for (auto* c = p->Root()->FirstChild(); c; c = c->NextSibling()) out.push_back(kx::WideToAnsi(c->FileName()));
    return out;
  }
  // Makes the kind of data a file manager offers, a list of paths with no project references in
  // it.
  static ComPtr<IDataObject> FileList(const std::vector<std::string>& paths) {
    auto d = kx::com::Make<kx::com::DataObject>();
    d->Put(CF_HDROP, kx::com::DropFilesBlock(paths));
    return ComPtr<IDataObject>(d.Get());
  }

  ComPtr<IVsMonitorSelection> selection_;
};

TEST_F(ClipboardTest, CutAndPasteMovesTheFileCopyAndPasteSharesIt) {
  auto* a = InSolution("A", {"a.py", "b.py"});
  auto* b = InSolution("B");
  // Cut and Copy work on the shell's current selection, so it must be set before either of them.
  Select(a, {Item(a, "a.py")});
  ASSERT_EQ(a->Clipboard()->Cut(), S_OK);
  EXPECT_TRUE(b->Clipboard()->PasteEnabled());
  ASSERT_EQ(b->Clipboard()->Paste(), S_OK);
  // The paste into B also takes the item out of A and marks A as changed, but the file on disk
  // stays in A's folder.
  EXPECT_EQ(Names(a), (std::vector<std::string>{"b.py"}));
  EXPECT_EQ(Names(b), (std::vector<std::string>{"a.py"}));
  EXPECT_TRUE(fs::exists(dir_ / "A" / "a.py"));
  EXPECT_TRUE(a->IsDirty());
  EXPECT_FALSE(b->Clipboard()->PasteEnabled());  // a cut is pasted once

  Select(a, {Item(a, "b.py")});
  ASSERT_EQ(a->Clipboard()->Copy(), S_OK);
  ASSERT_EQ(b->Clipboard()->Paste(), S_OK);
  EXPECT_EQ(Names(a), (std::vector<std::string>{"b.py"}));
  EXPECT_EQ(Names(b), (std::vector<std::string>{"a.py", "b.py"}));
  // Pending is empty after a copy because the source has nothing to remove once the paste is done.
  EXPECT_TRUE(a->Clipboard()->Pending().empty());
  // Pasting the same copy again stops at the file already there.
  EXPECT_EQ(b->Clipboard()->Paste(), STG_E_FILEALREADYEXISTS);
}

TEST_F(ClipboardTest, TheBlockListsOneProjectReferencePerItem) {
  auto* a = InSolution("A", {"a.py", "b.py"});
  Select(a, {Item(a, "a.py"), Item(a, "b.py")});
  ComPtr<IDataObject> data;
  DWORD ok = 0;
  ASSERT_EQ(a->Clipboard()->GetDropInfo(&ok, data.Put(), nullptr), S_OK);
  // Only moving is offered for a drag out of the project, and GetDropInfo also marks the drag as
  // running until OnDropNotify.
  EXPECT_EQ(ok, DROPEFFECT_MOVE);
  EXPECT_TRUE(a->Clipboard()->DragInProgress());
  std::string block;
  ASSERT_TRUE(kx::com::ReadFormat(data.Get(), kx::project::RefProjectItemsFormat(), &block));
  // The block has its own format, and the plain file list is absent, so a target that knows only
  // file lists finds nothing to take.
  EXPECT_FALSE(kx::com::Offers(data.Get(), CF_HDROP));
  ASSERT_GE(block.size(), 21u);
  // The block starts with a 20-byte drop header whose first field is the offset of the strings,
  // 20. The other 19 bytes are zero, which includes the flag for wide characters, so the strings
  // are in the code page.
  EXPECT_EQ(block[0], 20);
  EXPECT_EQ(block.substr(1, 19), std::string(19, '\0'));
  auto refs = kx::com::DropFilesStrings(block);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_NE(refs[1].find(u"b.py"), std::u16string::npos);
  std::size_t sum = 0;
  for (auto& r : refs) sum += kx::WideToAnsi(r).size() + 1;
  // Each string has its own closing zero, counted in the sum. The header adds 20 and the zero that
  // ends the list adds 1, hence 21.
  EXPECT_EQ(block.size(), sum + 21);
  // A drag from this project is not dropped on it.
  DWORD effect = DROPEFFECT_MOVE;
  EXPECT_EQ(a->Clipboard()->DragEnter(data.Get(), 0, VSITEMID_ROOT, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  // The drag ended without a drop, and this call has to clear the running state even so.
  a->Clipboard()->OnDropNotify(FALSE, DROPEFFECT_NONE);
  EXPECT_FALSE(a->Clipboard()->DragInProgress());
}

TEST_F(ClipboardTest, RefusedSelectionsLeaveTheClipboardAlone) {
  auto* a = InSolution("A", {"a.py"});
  auto* b = InSolution("B", {"b.py"});
  // Puts known contents on the clipboard first, so that a refused copy that wrote anything would
  // show in the comparison at the end.
  kxtest::WriteFile(win::KestrixHome() / "clipboard", "kestrix-clipboard 1\n");
  auto before = kx::host::ReadClipboardFile().formats;
  // The project item itself cannot be copied.
  Select(a, {VSITEMID_ROOT});
  EXPECT_EQ(a->Clipboard()->Copy(), E_ABORT);
  Select(b, {Item(b, "b.py")});
  EXPECT_EQ(a->Clipboard()->Copy(), E_ABORT);  // the selection is another project's
  EXPECT_EQ(kx::host::ReadClipboardFile().formats, before);
}

TEST_F(ClipboardTest, ADropFromTheFileSystemAddsFilesSkipsFoldersStopsAtDuplicates) {
  auto* b = InSolution("B", {"b.py"});
  auto x = Touch("x.py"), y = Touch("y.py");
  fs::create_directories(dir_ / "folder");
  // Four paths of which two are usable: the folder and the missing file are passed over without an
  // error, and y.py after them is still added.
  auto data = FileList({x.string(), (dir_ / "folder").string(), (dir_ / "missing.py").string(), y.string()});
  DWORD effect = 0;
  // A place that cannot take the drop is no error: the call succeeds and the effect is set to
  // none.
  EXPECT_EQ(b->Clipboard()->DragEnter(data.Get(), 0, Item(b, "b.py"), &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);  // only over the project item
  EXPECT_EQ(b->Clipboard()->DragEnter(data.Get(), 0, VSITEMID_ROOT, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_MOVE);
  EXPECT_EQ(b->Clipboard()->DragOver(0, VSITEMID_ROOT, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_MOVE);
  ASSERT_EQ(b->Clipboard()->Drop(data.Get(), 0, VSITEMID_ROOT, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_MOVE);
  EXPECT_EQ(Names(b), (std::vector<std::string>{"b.py", "x.py", "y.py"}));

  auto z = Touch("z.py");
  // The files are taken in order: z.py is added, x.py is already there and stops the drop, and
  // w.py is never reached. What was added before the stop stays.
  auto again = FileList({z.string(), x.string(), Touch("w.py").string()});
  EXPECT_EQ(b->Clipboard()->Drop(again.Get(), 0, VSITEMID_ROOT, &effect), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(Names(b), (std::vector<std::string>{"b.py", "x.py", "y.py", "z.py"}));
  // A data object with neither format is refused with a general failure, not treated as an empty
  // list.
  auto empty = kx::com::Make<kx::com::DataObject>();
  EXPECT_EQ(b->Clipboard()->Drop(empty.Get(), 0, VSITEMID_ROOT, &effect), E_FAIL);
}

// The solution explorer's tree, as far as cut highlighting goes.
class HighlightLog final : public kx::com::Object<IVsUIHierarchyWindow> {
 public:
  HRESULT ExpandItem(IVsHierarchy*, VSITEMID item, DWORD code) override {
    // Keeps calls in the order they come, as the first item of a cut gets another code than those
    // after it.
    log.emplace_back(item, code);
    return S_OK;
  }
  std::vector<std::pair<VSITEMID, DWORD>> log;
};

TEST_F(ClipboardTest, ACutHighlightsItsItemsAndTheNextCopyTakesTheHighlightAway) {
  auto tree = kx::com::Make<HighlightLog>();
  ComPtr<IVsUIShell> shell;
  ASSERT_EQ(env_->QueryService(SID_SVsUIShell, shell.Put()), S_OK);
  ComPtr<IVsWindowFrame> frame;
  // The log takes the place of the real tree by being the content of the window with the solution
  // explorer's id. It has to be there before the cut, or the calls would not reach it.
  ASSERT_EQ(shell->CreateToolWindow(0, 0, tree.Get(), GUID_NULL, GUID_SolutionExplorer, GUID_NULL, nullptr,
                                    u"Solution Explorer", nullptr, frame.Put()),
            S_OK);
  auto* a = InSolution("A", {"a.py", "b.py", "c.py"});
  VSITEMID ia = Item(a, "a.py"), ib = Item(a, "b.py"), ic = Item(a, "c.py");
  Select(a, {ia, ib});
  ASSERT_EQ(a->Clipboard()->Cut(), S_OK);
  using Log = std::vector<std::pair<VSITEMID, DWORD>>;
  // The first item is highlighted with the plain code and each further one with the adding code.
  EXPECT_EQ(tree->log, (Log{{ia, EXPF_CutHighlightItem}, {ib, EXPF_AddCutHighlightItem}}));
  tree->log.clear();
  Select(a, {ic});
  ASSERT_EQ(a->Clipboard()->Copy(), S_OK);
  // The copy takes the mark from both items that were cut and gives none to c.py, the one it
  // copies.
  EXPECT_EQ(tree->log, (Log{{ia, EXPF_UnCutHighlightItem}, {ib, EXPF_UnCutHighlightItem}}));
  // After a copy, a cleared clipboard only takes the highlight away.
  tree->log.clear();
  a->Clipboard()->OnClear(FALSE);
  // The call is made for the copied item though it was never highlighted, and no item is removed
  // from the project.
  EXPECT_EQ(tree->log, (Log{{ic, EXPF_UnCutHighlightItem}}));
  EXPECT_EQ(Names(a), (std::vector<std::string>{"a.py", "b.py", "c.py"}));
}

// A solution whose references cannot all be written in the code page.
class UnwritableRefs final : public kx::com::Object<IVsSolutionReferences, IServiceProvider> {
 public:
  HRESULT GetUniqueNameOfProject(IVsHierarchy*, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetProjrefOfItem(IVsHierarchy*, VSITEMID, BSTR* ref) override {
    const char16_t lone[] = {u'a', 0xD800, 0};  // half a surrogate pair
    *ref = SysAllocString(lone);
    // Reports success, so the failure under test has to come from converting the text and not from
    // asking for the reference.
    return S_OK;
  }
  HRESULT GetItemOfProjref(LPCOLESTR, IVsHierarchy**, VSITEMID*) override { return E_FAIL; }
  // Looks at the interface alone and ignores the service id; Site below decides which requests
  // arrive here.
  HRESULT QueryService(REFGUID, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
};

TEST_F(ClipboardTest, AReferenceTheCodePageCannotHoldAbortsTheCopy) {
  // This project only supplies a file name and a folder. The one tested is made by hand further
  // down, because its site must be in place when it is initialised.
  auto p = NewProject("Odd.pythonproj");
  // The project asks this solution (a site of its own) for references.
  auto refs = kx::com::Make<UnwritableRefs>();
  class Site final : public kx::com::Object<IServiceProvider> {
   public:
    Site(IServiceProvider* env, IServiceProvider* refs) : env_(env), refs_(refs) {}
    HRESULT QueryService(REFGUID sid, REFIID riid, void** ppv) override {
      // Only the solution is replaced. Other services, such as the selection that Cut reads, still
      // come from the real environment.
      return sid == SID_SVsSolution ? refs_->QueryService(sid, riid, ppv) : env_->QueryService(sid, riid, ppv);
    }
    ComPtr<IServiceProvider> env_, refs_;
  };
  auto site = kx::com::Make<Site>(env_->site(), refs.Get());
  auto q = kx::com::Make<CPythonProject>();
  ASSERT_EQ(q->InitProject(site.Get(), p->FileName(), p->Folder(), u"Odd"), S_OK);
  ASSERT_EQ(q->AddExistingFile(W(Touch("o.py"))), S_OK);
  Select(q.Get(), {q->Root()->FirstChild()->Id()});
  EXPECT_EQ(q->Clipboard()->Cut(), E_ABORT);
  // An aborted cut leaves nothing pending, so no later paste can take the item out of the project.
  EXPECT_TRUE(q->Clipboard()->Pending().empty());
  // This project was never added to the solution, so TearDown does not close it.
  q->Close();
}

}  // namespace
}  // namespace projtest
