// The Python library of the object browser: which projects and files it lists, the
// symbols of a file, change records, check states and go to source.
#include "project/model/symbol_library.h"

#include "platform/com/bstr.h"
#include "project_automation/symbol_library.h"

namespace projtest {
namespace {

using kx::com::ComPtr;
using kx::project::CSymbolLibrary;
using kx::project::CSymbolLibraryManager;

constexpr char kScript[] =
    "import os\n"            // 1
    "\n"                     // 2
    "class Foo(object):\n"   // 3
    "    def bar(self):\n"   // 4
    "        pass\n"         // 5
    "\n"                     // 6
    "def top():\n"           // 7
    "    return 1\n";        // 8

// Another package's project: only what the library asks of it.
class OtherProject final : public kx::com::Object<IVsHierarchy> {
 public:
  HRESULT SetSite(IServiceProvider*) override { return S_OK; }
  HRESULT GetSite(IServiceProvider**) override { return E_NOTIMPL; }
  HRESULT QueryClose(BOOL*) override { return E_NOTIMPL; }
  HRESULT Close() override { return S_OK; }
  HRESULT GetGuidProperty(VSITEMID, VSHPROPID, GUID* g) override {
    *g = kx::com::Guid("A2FE74E1-B743-11D0-AE1A-00A0C90FFFC3");
    return S_OK;
  }
  HRESULT SetGuidProperty(VSITEMID, VSHPROPID, REFGUID) override { return E_NOTIMPL; }
  HRESULT GetProperty(VSITEMID, VSHPROPID, VARIANT*) override { return E_NOTIMPL; }
  HRESULT SetProperty(VSITEMID, VSHPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT GetNestedHierarchy(VSITEMID, REFIID, void**, VSITEMID*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalName(VSITEMID, BSTR*) override { return E_NOTIMPL; }
  HRESULT ParseCanonicalName(LPCOLESTR, VSITEMID*) override { return E_NOTIMPL; }
  HRESULT Unused0() override { return E_NOTIMPL; }
  HRESULT AdviseHierarchyEvents(IVsHierarchyEvents*, DWORD*) override { return E_NOTIMPL; }
  HRESULT UnadviseHierarchyEvents(DWORD) override { return E_NOTIMPL; }
  HRESULT Unused1() override { return E_NOTIMPL; }
  HRESULT Unused2() override { return E_NOTIMPL; }
  HRESULT Unused3() override { return E_NOTIMPL; }
  HRESULT Unused4() override { return E_NOTIMPL; }
};

std::vector<std::u16string> Texts(IVsObjectList* list) {
  std::vector<std::u16string> out;
  ULONG n = 0;
  list->GetItemCount(&n);
  for (ULONG i = 0; i < n; ++i) {
    kx::com::Bstr t;
    list->GetText(i, 0, t.Put());
    out.emplace_back(kx::com::BstrView(t.Get()));
  }
  return out;
}

long long g_clock = 1000;
long long FakeNow() { return g_clock; }

class SymbolLibraryTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    RegisterSymbolComponent();
    DWORD cookie = 0;
    ASSERT_EQ(env_->ProfferService(SID_SVsUIShellOpenDocument, editor_.Get(), &cookie), S_OK);
    ASSERT_EQ(env_->ProfferService(kx::project::kFileIsDirtyMonitorService, editor_.Get(), &cookie), S_OK);
    CSymbolLibraryManager* raw = nullptr;
    ASSERT_EQ(CSymbolLibraryManager::Create(env_->site(), &raw), S_OK);
    manager_ = kx::com::AttachPtr(raw);
    lib_ = manager_->Library();
  }
  void TearDown() override {
    manager_.Reset();
    kx::project::SetSymbolPollClockForTesting(nullptr);
    ProjectTest::TearDown();
  }
  ComPtr<kx::project::CPythonProject> Opened(const std::string& name, const std::vector<std::string>& files) {
    auto p = NewProject(name);
    for (const auto& f : files) EXPECT_EQ(p->AddExistingFile(W(Touch(f, kScript))), S_OK);
    EXPECT_EQ(lib_->OnAfterOpenProject(p.Get(), FALSE), S_OK);
    return p;
  }
  ComPtr<IVsObjectList> List(DWORD type) {
    ComPtr<IVsObjectList> l;
    EXPECT_EQ(lib_->GetList(type, 0, nullptr, l.Put()), S_OK);
    return l;
  }
  ComPtr<IVsObjectList> Child(IVsObjectList* list, ULONG index, DWORD type, HRESULT expect = S_OK) {
    ComPtr<IVsObjectList> l;
    EXPECT_EQ(list->GetList(index, type, 0, l.Put()), expect);
    return l;
  }

  ComPtr<FakeEditor> editor_ = kx::com::Make<FakeEditor>();
  ComPtr<CSymbolLibraryManager> manager_;
  CSymbolLibrary* lib_ = nullptr;
};

TEST_F(SymbolLibraryTest, ListsPythonProjectsAndTheirPythonFilesInProjectOrder) {
  auto other = kx::com::Make<OtherProject>();
  EXPECT_EQ(lib_->OnAfterOpenProject(other.Get(), FALSE), S_OK);
  auto p = Opened("Demo.pythonproj", {"a.py", "B.PYW", "notes.txt"});
  EXPECT_EQ(lib_->OnAfterOpenProject(p.Get(), FALSE), S_OK);  // once only
  EXPECT_EQ(Texts(List(LLT_PROJECTS).Get()), (std::vector<std::u16string>{u"Demo"}));
  EXPECT_EQ(Texts(List(LLT_PACKAGE).Get()), (std::vector<std::u16string>{u"a", u"B"}));

  // A file added later shows up in the live list with one change.
  auto files = List(LLT_PACKAGE);
  EXPECT_EQ(p->AddExistingFile(W(Touch("c.py", kScript))), S_OK);
  EXPECT_EQ(Texts(files.Get()).back(), u"c");
  VSTREELISTITEMCHANGE change{};
  ULONG count = 0;
  EXPECT_EQ(files->GetListChanges(&count, &change), S_OK);
  EXPECT_EQ(change.index, 2u);
  EXPECT_EQ(change.grfChange, 1u);
  lib_->OnBeforeCloseProject(p.Get(), FALSE);
  EXPECT_TRUE(Texts(List(LLT_PROJECTS).Get()).empty());
}

TEST_F(SymbolLibraryTest, ClassesMethodsAndFunctionsWithTheirLinesAndGoToSource) {
  Opened("Demo.pythonproj", {"a.py"});
  auto files = List(LLT_PACKAGE);
  auto classes = Child(files.Get(), 0, LLT_CLASSES);
  auto functions = Child(files.Get(), 0, LLT_MEMBERS);
  ASSERT_TRUE(classes && functions);
  EXPECT_EQ(Texts(classes.Get()), (std::vector<std::u16string>{u"Foo"}));
  EXPECT_EQ(Texts(functions.Get()), (std::vector<std::u16string>{u"top"}));
  auto methods = Child(classes.Get(), 0, LLT_MEMBERS);
  EXPECT_EQ(Texts(methods.Get()), (std::vector<std::u16string>{u"bar"}));
  Child(functions.Get(), 0, LLT_MEMBERS, E_FAIL);
  Child(methods.Get(), 0, LLT_MEMBERS, E_NOTIMPL);

  // The class's reported line less one, the function's as reported: both the
  // statement's own 0-based line here.
  for (auto [list, line] : {std::pair{classes.Get(), 2L}, std::pair{functions.Get(), 6L}}) {
    ASSERT_EQ(list->GoToSource(0, GS_ANY), S_OK);
    auto& frame = editor_->frames.begin()->second;
    EXPECT_TRUE(frame->shown);
    EXPECT_EQ(frame->window->view->caret_line, line);
    EXPECT_EQ(frame->window->view->caret_column, 0);
    EXPECT_EQ(frame->window->view->centred, line);
    EXPECT_EQ(frame->window->view->centred_count, 1);
  }
  EXPECT_EQ(List(LLT_PROJECTS)->GoToSource(0, GS_ANY), E_FAIL);
  BOOL can = TRUE;
  EXPECT_EQ(List(LLT_PROJECTS)->CanGoToSource(0, GS_ANY, &can), S_OK);
  EXPECT_FALSE(can);
  EXPECT_EQ(files->GetText(5, 0, nullptr), E_POINTER);
  kx::com::Bstr none;
  EXPECT_EQ(files->GetText(5, 0, none.Put()), E_UNEXPECTED);
}

TEST_F(SymbolLibraryTest, AnOpenFileIsReadFromItsBufferAndAMissingOneFails) {
  auto p = Opened("Demo.pythonproj", {"a.py", "gone.py"});
  auto frame = kx::com::Make<FakeFrame>();
  frame->window->buffer->SetText(u"class Unsaved:\n    def m(self):\n        pass\n");
  editor_->frames[W(dir_ / "a.py")] = frame;
  auto files = List(LLT_PACKAGE);
  EXPECT_EQ(Texts(Child(files.Get(), 0, LLT_CLASSES).Get()), (std::vector<std::u16string>{u"Unsaved"}));
  fs::remove(dir_ / "gone.py");
  Child(files.Get(), 1, LLT_CLASSES, E_FAIL);
  EXPECT_EQ(files->GoToSource(1, GS_ANY), E_FAIL);
  // A file that does not parse gives no list, and the library keeps working.
  kxtest::WriteFile(dir_ / "gone.py", "def broken(:\n");
  ComPtr<IVsObjectList> l;
  EXPECT_TRUE(FAILED(files->GetList(1, LLT_CLASSES, 0, l.Put())));
  EXPECT_EQ(Texts(Child(files.Get(), 0, LLT_MEMBERS).Get()).size(), 0u);
}

TEST_F(SymbolLibraryTest, TwoChangesBeforeAReadAreOneWholeListChange) {
  kx::project::ChangeRecord r;
  r.Record(0, 1);
  r.Record(3, 2);
  ULONG count = 0;
  EXPECT_EQ(r.GetChanges(&count, nullptr), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(r.PendingMask(), 0xFFFFu);
  VSTREELISTITEMCHANGE c{};
  r.GetChanges(&count, &c);
  EXPECT_EQ(c.index, static_cast<ULONG>(-1));
  EXPECT_EQ(c.grfChange, 0xFFFFu);
  EXPECT_EQ(r.PendingMask(), 0u);
  EXPECT_EQ(r.Counter(), 2u);
}

TEST_F(SymbolLibraryTest, CheckStatesOfProjectsAndTheLibrary) {
  Opened("One.pythonproj", {});
  Opened("Two.pythonproj", {});
  Opened("Three.pythonproj", {});
  auto projects = List(LLT_PROJECTS);
  DWORD refresh = 0, state = 0;
  ASSERT_EQ(lib_->ToggleState(0, &refresh), S_OK);
  EXPECT_EQ(refresh, 15u);
  EXPECT_EQ(lib_->OverallCheck(), kx::project::kCheckSome);
  EXPECT_EQ(Texts(projects.Get()), (std::vector<std::u16string>{u"Two", u"Three"}));  // the removed notice
  VSTREEDISPLAYDATA data{};
  lib_->GetDisplayData(0, &data);
  EXPECT_EQ(data.state, 1u << 12);
  lib_->GetDisplayData(1, &data);
  EXPECT_EQ(data.state, (3u << 12) + 16);
  lib_->ToggleState(1, &refresh);
  ULONG before = 0, after = 0;
  lib_->UpdateCounter(&before);
  lib_->ToggleState(2, &refresh);
  lib_->UpdateCounter(&after);
  EXPECT_EQ(lib_->OverallCheck(), kx::project::kCheckCleared);
  EXPECT_EQ(after, before + 1);
  EXPECT_TRUE(Texts(List(LLT_PROJECTS).Get()).empty());
  lib_->ToggleState(0, &refresh);
  EXPECT_EQ(Texts(List(LLT_PROJECTS).Get()), (std::vector<std::u16string>{u"One"}));

  // The library's own toggle: all set clears them all; again sets them all.
  lib_->ToggleState(1, &refresh);
  lib_->ToggleState(2, &refresh);
  EXPECT_EQ(lib_->OverallCheck(), kx::project::kCheckSet);
  ASSERT_EQ(manager_->ToggleCheckAt(0), S_OK);
  manager_->GetCheckAt(0, &state);
  EXPECT_EQ(state, kx::project::kCheckCleared);
  for (const auto& p : lib_->Projects()) EXPECT_EQ(p->check, kx::project::kCheckCleared);
  manager_->ToggleCheckAt(0);
  manager_->GetCheckAt(0, &state);
  EXPECT_EQ(state, kx::project::kCheckSet);
  EXPECT_EQ(manager_->GetCheckAt(1, &state), E_UNEXPECTED);
}

TEST_F(SymbolLibraryTest, AnEditedOpenFileRaisesOneChangeAtMostEveryThreeSeconds) {
  kx::project::SetSymbolPollClockForTesting(&FakeNow);
  Opened("Demo.pythonproj", {"a.py"});
  editor_->frames[W(dir_ / "a.py")] = kx::com::Make<FakeFrame>();
  editor_->frames[W(dir_ / "a.py")]->window->buffer->SetText(kx::AnsiToWide(kScript));
  auto classes = Child(List(LLT_PACKAGE).Get(), 0, LLT_CLASSES);
  auto monitor = kx::project::FileDirtyMonitor();
  std::u16string path = W(dir_ / "a.py");
  ULONG counter = 0, mask = 0;
  g_clock = 5000;
  monitor->MarkDirty(path.c_str());
  classes->UpdateCounter(&counter, &mask);
  EXPECT_EQ(counter, 1u);
  EXPECT_EQ(mask, 1u);
  monitor->MarkDirty(path.c_str());
  g_clock += 3;  // not more than three seconds later
  classes->UpdateCounter(&counter, &mask);
  EXPECT_EQ(counter, 1u);
  g_clock += 1;
  classes->UpdateCounter(&counter, &mask);
  EXPECT_EQ(counter, 2u);
  EXPECT_EQ(mask, 0xFFFFu);
}

}  // namespace
}  // namespace projtest
