// The Python library of the object browser: which projects and files it lists, the
// symbols of a file, change records, check states and go to source.
#include "project/model/symbol_library.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "automation/symbol_info.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/win/registry.h"
#include "project/model/symbol_cache.h"
#include "project_automation/symbol_library.h"

namespace projtest {
namespace {

using kx::com::ComPtr;
using kx::project::CSymbolLibrary;
using kx::project::CSymbolLibraryManager;
using kx::project::FileSymbols;
using kx::project::FileSymbolsPtr;
using kx::project::SymbolCache;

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
  // Gives the same GUID with success whatever item or property is asked, so when the library turns
  // this project down, it is for the value and not for a failed call.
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

// The script with one word replaced, written over `file` under its old modification
// time (and, the words being as long, its old size): only the text tells.
void RewriteKeepingTime(const fs::path& file, const std::string& word, const std::string& by) {
  // Read before the write, because writing the file moves its modification time on.
  const auto when = fs::last_write_time(file);
  std::string text = kScript;
  // Only the first occurrence is replaced, and the word has to occur in kScript:
  // std::string::replace throws out_of_range for npos. The callers swap three letters for three,
  // Foo for Bar and top for new, which keeps the size.
  text.replace(text.find(word), word.size(), by);
  kxtest::WriteFile(file, text);
  // Has to follow the write, which would otherwise leave the new time in place and give the change
  // away.
  fs::last_write_time(file, when);
}

// Collects the texts in index order by asking the list itself, so calling it again on a list
// already held shows whether that list is live. The list must not be null. A count that is never
// written leaves n at 0 and gives an empty vector.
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

// The time FakeNow reports, in seconds. It keeps its value from one test to the next, so a test
// either sets it or moves it on from wherever it stands.
long long g_clock = 1000;
long long FakeNow() { return g_clock; }

// Each test gets its own manager, and works on the library that manager holds. Open documents are
// played by editor_: a test opens a file by putting a frame under its full wide path in frames,
// and edits it by setting the text of the frame's buffer.
class SymbolLibraryTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    RegisterSymbolComponent();
    DWORD cookie = 0;
    // One fake answers for both services. Both are offered before the manager is created on the
    // same site, so they are there from its first request.
    ASSERT_EQ(env_->ProfferService(SID_SVsUIShellOpenDocument, editor_.Get(), &cookie), S_OK);
    ASSERT_EQ(env_->ProfferService(kx::project::kFileIsDirtyMonitorService, editor_.Get(), &cookie), S_OK);
    CSymbolLibraryManager* raw = nullptr;
    ASSERT_EQ(CSymbolLibraryManager::Create(env_->site(), &raw), S_OK);
    // Create hands its reference out through the raw pointer, and manager_ takes it over from
    // here.
    manager_ = kx::com::AttachPtr(raw);
    lib_ = manager_->Library();
  }
  // The order matters. Releasing the manager closes the library, which writes its symbols to disk,
  // so that happens while the test environment still stands. The clock goes back to the real one
  // before the next test, and the base class takes its own things down last.
  void TearDown() override {
    manager_.Reset();
    kx::project::SetSymbolPollClockForTesting(nullptr);
    ProjectTest::TearDown();
  }
  // Writes each file with kScript as its text, whatever its extension, and adds it before the
  // library hears of the project, so the files are there from the start. A caller may drop the
  // returned project and still read its lists through lib_.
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
  // Pass the expected code when a child list should be refused. The pointer returned in that case
  // is not one to hand to Texts, which dereferences it.
  ComPtr<IVsObjectList> Child(IVsObjectList* list, ULONG index, DWORD type, HRESULT expect = S_OK) {
    ComPtr<IVsObjectList> l;
    EXPECT_EQ(list->GetList(index, type, 0, l.Put()), expect);
    return l;
  }

  // Declared before manager_, so it is destroyed after it.
  ComPtr<FakeEditor> editor_ = kx::com::Make<FakeEditor>();
  ComPtr<CSymbolLibraryManager> manager_;
  // Borrowed from manager_ and good only as long as that manager lives. Whoever replaces the
  // manager has to fetch this again, as next_library does below.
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
  // The list was fetched before c.py existed, and no new one is asked for.
  EXPECT_EQ(Texts(files.Get()).back(), u"c");
  VSTREELISTITEMCHANGE change{};
  ULONG count = 0;
  EXPECT_EQ(files->GetListChanges(&count, &change), S_OK);
  // Rows count only the listed files: a is 0, B is 1 and c is 2, although notes.txt was added to
  // the project before c.py.
  EXPECT_EQ(change.index, 2u);
  EXPECT_EQ(change.grfChange, 1u);
  // The notice comes before the close, and the project leaves the lists at once.
  lib_->OnBeforeCloseProject(p.Get(), FALSE);
  EXPECT_TRUE(Texts(List(LLT_PROJECTS).Get()).empty());
}

TEST_F(SymbolLibraryTest, ClassesMethodsAndFunctionsWithTheirLinesAndGoToSource) {
  Opened("Demo.pythonproj", {"a.py"});
  auto files = List(LLT_PACKAGE);
  auto classes = Child(files.Get(), 0, LLT_CLASSES);
  auto functions = Child(files.Get(), 0, LLT_MEMBERS);
  // An assertion and not an expectation, since the lines below dereference both lists.
  ASSERT_TRUE(classes && functions);
  EXPECT_EQ(Texts(classes.Get()), (std::vector<std::u16string>{u"Foo"}));
  EXPECT_EQ(Texts(functions.Get()), (std::vector<std::u16string>{u"top"}));
  auto methods = Child(classes.Get(), 0, LLT_MEMBERS);
  EXPECT_EQ(Texts(methods.Get()), (std::vector<std::u16string>{u"bar"}));
  // Neither functions nor methods have children, but they refuse with different codes, and both
  // codes are pinned here.
  Child(functions.Get(), 0, LLT_MEMBERS, E_FAIL);
  Child(methods.Get(), 0, LLT_MEMBERS, E_NOTIMPL);

  // The class's reported line less one, the function's as reported: both the
  // statement's own 0-based line here.
  for (auto [list, line] : {std::pair{classes.Get(), 2L}, std::pair{functions.Get(), 6L}}) {
    ASSERT_EQ(list->GoToSource(0, GS_ANY), S_OK);
    // Only a.py is ever opened in this test, so begin() is its frame in both rounds. With a second
    // open file this would depend on the order of the map.
    auto& frame = editor_->frames.begin()->second;
    EXPECT_TRUE(frame->shown);
    EXPECT_EQ(frame->window->view->caret_line, line);
    EXPECT_EQ(frame->window->view->caret_column, 0);
    EXPECT_EQ(frame->window->view->centred, line);
    EXPECT_EQ(frame->window->view->centred_count, 1);
  }
  EXPECT_EQ(List(LLT_PROJECTS)->GoToSource(0, GS_ANY), E_FAIL);
  // Starts as TRUE so that the FALSE below can only have been written by the call.
  BOOL can = TRUE;
  EXPECT_EQ(List(LLT_PROJECTS)->CanGoToSource(0, GS_ANY, &can), S_OK);
  EXPECT_FALSE(can);
  // Row 5 is out of range in a list of one file, yet the null pointer is what gets reported: the
  // pointer is checked before the index. With a real pointer the same row gives E_UNEXPECTED.
  EXPECT_EQ(files->GetText(5, 0, nullptr), E_POINTER);
  kx::com::Bstr none;
  EXPECT_EQ(files->GetText(5, 0, none.Put()), E_UNEXPECTED);
}

TEST_F(SymbolLibraryTest, AnOpenFileIsReadFromItsBufferAndAMissingOneFails) {
  auto p = Opened("Demo.pythonproj", {"a.py", "gone.py"});
  auto frame = kx::com::Make<FakeFrame>();
  frame->window->buffer->SetText(u"class Unsaved:\n    def m(self):\n        pass\n");
  // The disk still has kScript with its class Foo, so a list that says Unsaved can only have come
  // from this buffer. The key is the full path in the same wide form that Opened gave the project.
  editor_->frames[W(dir_ / "a.py")] = frame;
  auto files = List(LLT_PACKAGE);
  EXPECT_EQ(Texts(Child(files.Get(), 0, LLT_CLASSES).Get()), (std::vector<std::u16string>{u"Unsaved"}));
  // The project keeps the file as an item, so row 1 is still there, but its symbols and its source
  // can no longer be reached.
  fs::remove(dir_ / "gone.py");
  Child(files.Get(), 1, LLT_CLASSES, E_FAIL);
  EXPECT_EQ(files->GoToSource(1, GS_ANY), E_FAIL);
  // A file that does not parse gives no list, and the library keeps working.
  kxtest::WriteFile(dir_ / "gone.py", "def broken(:\n");
  // Asked for directly and not through Child, which compares with one exact code. Here any failure
  // will do.
  ComPtr<IVsObjectList> l;
  EXPECT_TRUE(FAILED(files->GetList(1, LLT_CLASSES, 0, l.Put())));
  // The buffer has a class and no function outside it. A file without functions gives an empty
  // list with S_OK, which is not the same as a file that cannot be read.
  EXPECT_EQ(Texts(Child(files.Get(), 0, LLT_MEMBERS).Get()).size(), 0u);
}

// A record holds one pending change. The second Record finds the first still unread, so the two
// merge into one for the whole list, with index -1 and all mask bits set, and rows 0 and 3 are no
// longer told apart.
TEST_F(SymbolLibraryTest, TwoChangesBeforeAReadAreOneWholeListChange) {
  kx::project::ChangeRecord r;
  r.Record(0, 1);
  r.Record(3, 2);
  ULONG count = 0;
  // Without a buffer the call only reports the count and consumes nothing, which is why the mask
  // is still pending on the next line but one.
  EXPECT_EQ(r.GetChanges(&count, nullptr), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(r.PendingMask(), 0xFFFFu);
  VSTREELISTITEMCHANGE c{};
  // One structure is enough although the count was 2, because the merged change is a single
  // record. Handing it over clears the pending mask.
  r.GetChanges(&count, &c);
  EXPECT_EQ(c.index, static_cast<ULONG>(-1));
  EXPECT_EQ(c.grfChange, 0xFFFFu);
  EXPECT_EQ(r.PendingMask(), 0u);
  // The counter is not reset by reading: it goes on counting changes, so a reader can compare it
  // with the value it saw last.
  EXPECT_EQ(r.Counter(), 2u);
}

// Projects start out set. Toggle and display calls on the library take an index among all its
// projects, cleared ones included, while the lists show only the set ones. So after One is
// cleared, Two is row 0 of the list but still index 1 here.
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
  // The check state sits from bit 12 upward: 1 for the cleared project, 3 for a set one, which
  // also has 16 added.
  EXPECT_EQ(data.state, 1u << 12);
  lib_->GetDisplayData(1, &data);
  EXPECT_EQ(data.state, (3u << 12) + 16);
  lib_->ToggleState(1, &refresh);
  // The counter is read on both sides of a single toggle, so the one step expected below belongs
  // to Three alone.
  ULONG before = 0, after = 0;
  lib_->UpdateCounter(&before);
  lib_->ToggleState(2, &refresh);
  lib_->UpdateCounter(&after);
  EXPECT_EQ(lib_->OverallCheck(), kx::project::kCheckCleared);
  EXPECT_EQ(after, before + 1);
  EXPECT_TRUE(Texts(List(LLT_PROJECTS).Get()).empty());
  // A cleared project was only hidden: toggling it again brings it back without its being opened
  // anew.
  lib_->ToggleState(0, &refresh);
  EXPECT_EQ(Texts(List(LLT_PROJECTS).Get()), (std::vector<std::u16string>{u"One"}));

  // The library's own toggle: all set clears them all; again sets them all.
  lib_->ToggleState(1, &refresh);
  lib_->ToggleState(2, &refresh);
  EXPECT_EQ(lib_->OverallCheck(), kx::project::kCheckSet);
  // The manager addresses its libraries by index, and this one is 0. Toggling the library passes
  // the new state down to each of its projects, as the loop below checks. Index 1 is already past
  // the end.
  ASSERT_EQ(manager_->ToggleCheckAt(0), S_OK);
  manager_->GetCheckAt(0, &state);
  EXPECT_EQ(state, kx::project::kCheckCleared);
  for (const auto& p : lib_->Projects()) EXPECT_EQ(p->check, kx::project::kCheckCleared);
  manager_->ToggleCheckAt(0);
  manager_->GetCheckAt(0, &state);
  EXPECT_EQ(state, kx::project::kCheckSet);
  EXPECT_EQ(manager_->GetCheckAt(1, &state), E_UNEXPECTED);
}

// Times in this test: the first poll at 5000 reports a change, the one at 5003 is too early to
// look again, and the one at 5004 reports the second edit. The clock is faked so that the limit
// can be tested to the second.
TEST_F(SymbolLibraryTest, AnEditedOpenFileRaisesOneChangeAtMostEveryThreeSeconds) {
  kx::project::SetSymbolPollClockForTesting(&FakeNow);
  Opened("Demo.pythonproj", {"a.py"});
  editor_->frames[W(dir_ / "a.py")] = kx::com::Make<FakeFrame>();
  // The file has to count as open for its edits to matter, so it gets a frame whose buffer holds
  // the same text as the disk.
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
  // Marked inside the quiet period. The poll at 5003 skips it but does not lose it, since the one
  // at 5004 still finds it.
  monitor->MarkDirty(path.c_str());
  g_clock += 3;  // not more than three seconds later
  classes->UpdateCounter(&counter, &mask);
  EXPECT_EQ(counter, 1u);
  g_clock += 1;
  classes->UpdateCounter(&counter, &mask);
  EXPECT_EQ(counter, 2u);
  // The first change was never fetched with GetListChanges, so the second merged with it into a
  // change of the whole list. Had it been read, the mask would be 1 again.
  EXPECT_EQ(mask, 0xFFFFu);
}

// The symbols of the first class and the functions, flattened for comparing.
std::vector<std::u16string> Flat(const FileSymbols& s) {
  // Goes through all the classes, each followed by its methods indented by two spaces, and then
  // the functions. Lines are given as stored: a class counts from one, methods and functions from
  // zero, so kScript gives "class Foo 3", "  bar 3" and "top 6".
  std::vector<std::u16string> out;
  auto line = [](LONG l) { return kx::AnsiToWide(std::to_string(l)); };
  for (const auto& c : s.classes) {
    out.push_back(u"class " + c.name + u" " + line(c.line));
    for (const auto& m : c.methods) out.push_back(u"  " + m.name + u" " + line(m.line));
  }
  for (const auto& f : s.functions) out.push_back(f.name + u" " + line(f.line));
  return out;
}

TEST_F(SymbolLibraryTest, EachFileIsParsedOnceAndAnEditedOneAgainAlone) {
  kx::project::SetSymbolPollClockForTesting(&FakeNow);
  Opened("Demo.pythonproj", {"a.py", "b.py", "c.py"});
  auto files = List(LLT_PACKAGE);
  // Two lists are asked for per file, six in all, but the classes and functions of a file come
  // from one parse, so the count below is 3.
  for (ULONG i = 0; i < 3; ++i) {
    EXPECT_EQ(Texts(Child(files.Get(), i, LLT_CLASSES).Get()), (std::vector<std::u16string>{u"Foo"}));
    EXPECT_EQ(Texts(Child(files.Get(), i, LLT_MEMBERS).Get()), (std::vector<std::u16string>{u"top"}));
  }
  EXPECT_EQ(lib_->Symbols().Parsed(), 3u);

  // a.py opened and edited: the monitor's notice is a change of its list, and the
  // next list of a.py parses a.py alone.
  std::u16string path = W(dir_ / "a.py");
  auto frame = kx::com::Make<FakeFrame>();
  frame->window->buffer->SetText(kx::AnsiToWide(kScript));
  editor_->frames[path] = frame;
  auto classes = Child(files.Get(), 0, LLT_CLASSES);
  EXPECT_EQ(lib_->Symbols().Parsed(), 3u);  // the buffer holds what the disk does
  // Setting the text does not announce itself. The mark on the next line is what tells the library
  // to look.
  frame->window->buffer->SetText(u"class Edited:\n    def m(self): pass\n");
  kx::project::FileDirtyMonitor()->MarkDirty(path.c_str());
  // Steps past the three second limit, so the next UpdateCounter does look at the monitor.
  g_clock += 10;
  ULONG counter = 0, mask = 0, count = 0;
  // Comes before GetListChanges because this poll turns the monitor's mark into a change, and the
  // next call reads it.
  ASSERT_EQ(classes->UpdateCounter(&counter, &mask), S_OK);
  VSTREELISTITEMCHANGE change{};
  ASSERT_EQ(classes->GetListChanges(&count, &change), S_OK);
  EXPECT_EQ(change.index, 1u);
  EXPECT_EQ(change.grfChange, 1u);
  // The old classes list only brought the notice. The new symbols come with a list fetched again
  // from files.
  auto edited = Child(files.Get(), 0, LLT_CLASSES);
  EXPECT_EQ(Texts(edited.Get()), (std::vector<std::u16string>{u"Edited"}));
  EXPECT_EQ(Texts(Child(edited.Get(), 0, LLT_MEMBERS).Get()), (std::vector<std::u16string>{u"m"}));
  EXPECT_EQ(Texts(Child(files.Get(), 1, LLT_CLASSES).Get()), (std::vector<std::u16string>{u"Foo"}));
  // Three first parses and one for the edited a.py. The list of b.py just above was answered from
  // its earlier parse.
  EXPECT_EQ(lib_->Symbols().Parsed(), 4u);
}

TEST_F(SymbolLibraryTest, AFileRewrittenAfterItsListsWereReadIsReadAgainEvenWithItsOldTimeAndSize) {
  Opened("Demo.pythonproj", {"a.py"});
  // The same script behind a UTF-8 byte order mark. It goes into a second project, whose files
  // follow those of Demo in the package list, so it is row 1.
  kxtest::WriteFile(dir_ / "bom.py", "\xEF\xBB\xBF" + std::string(kScript));
  auto p = NewProject("Other.pythonproj");
  ASSERT_EQ(p->AddExistingFile(W(dir_ / "bom.py")), S_OK);
  ASSERT_EQ(lib_->OnAfterOpenProject(p.Get(), FALSE), S_OK);
  // Files changed just before they are read are read again for each list anyway;
  // these have stood for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto files = List(LLT_PACKAGE);
  EXPECT_EQ(Texts(Child(files.Get(), 0, LLT_CLASSES).Get()), (std::vector<std::u16string>{u"Foo"}));
  EXPECT_EQ(Texts(Child(files.Get(), 0, LLT_MEMBERS).Get()), (std::vector<std::u16string>{u"top"}));
  // A byte order mark is not part of the text.
  EXPECT_EQ(Texts(Child(files.Get(), 1, LLT_CLASSES).Get()), (std::vector<std::u16string>{u"Foo"}));
  EXPECT_EQ(lib_->Symbols().Parsed(), 2u);

  // Time and size are as they were when the file was read, so a check of those two alone would go
  // on answering Foo.
  RewriteKeepingTime(dir_ / "a.py", "Foo", "Bar");
  EXPECT_EQ(Texts(Child(files.Get(), 0, LLT_CLASSES).Get()), (std::vector<std::u16string>{u"Bar"}));
  EXPECT_EQ(Texts(Child(files.Get(), 0, LLT_MEMBERS).Get()), (std::vector<std::u16string>{u"top"}));
  // One more parse, for a.py. The functions list just above shares it with the classes list.
  EXPECT_EQ(lib_->Symbols().Parsed(), 3u);
}

TEST_F(SymbolLibraryTest, AChildThatDiesOnOneFileCostsThatFileAloneItsSymbols) {
  // The component, but its process ends when asked for a file named die.py.
  fs::path module = dir_ / "dying_symbols.py";
  // The module subclasses the real component and hands each other file on to it. For die.py it
  // calls os._exit, which ends the process at once without raising an exception, so the caller
  // gets no answer at all, not even an error.
  kxtest::WriteFile(module, "import os, sys\n"
                            "sys.path.insert(0, " + std::string("'") +
                                (kxtest::ShareDir() / "python" / "automation").string() + "')\n"
                            "import symbol_info\n"
                            "class Dying(symbol_info.ScriptSymbolInfo):\n"
                            "    def Symbols(self, path, text):\n"
                            "        if path.endswith('die.py'):\n"
                            "            os._exit(3)\n"
                            "        return super().Symbols(path, text)\n"
                            "from _bridge_server import serve\n"
                            "serve(Dying)\n");
  const std::string key = "CLSID\\{5EB9FD08-6910-4EAC-8C07-7364C70A1E3A}";
  // The component's registration is pointed at that module before any symbols are asked for, so
  // the processes started for this test run it.
  win::registry::SetValue(win::Hive::ClassesRoot, key, "PythonModule", module.string());
  auto p = Opened("Demo.pythonproj", {"a.py", "b.py"});
  // The longest file, so the first a worker is given.
  ASSERT_EQ(p->AddExistingFile(W(Touch("die.py", std::string(kScript) + "# " + std::string(200, 'x') + "\n"))), S_OK);
  auto files = List(LLT_PACKAGE);
  // Rows 0 and 1 are a.py and b.py, and they must have their symbols although a process died on
  // row 2.
  for (ULONG i : {0u, 1u})
    EXPECT_EQ(Texts(Child(files.Get(), i, LLT_CLASSES).Get()), (std::vector<std::u16string>{u"Foo"})) << i;
  ComPtr<IVsObjectList> none;
  EXPECT_TRUE(FAILED(files->GetList(2, LLT_CLASSES, 0, none.Put())));
  // Takes away the error text that the failure left, so that it is not mistaken for that of a
  // later call.
  kx::com::TakeErrorText();
  EXPECT_EQ(Texts(Child(files.Get(), 1, LLT_MEMBERS).Get()), (std::vector<std::u16string>{u"top"}));
  // Only a.py and b.py count. A file whose process died gave no answer, unlike one with a syntax
  // error, which counts as parsed in the next test.
  EXPECT_EQ(lib_->Symbols().Parsed(), 2u);
  // Puts the usual module back for whatever activates the component after this.
  win::registry::SetValue(win::Hive::ClassesRoot, key, "PythonModule", std::string("symbol_info.py"));
}

TEST_F(SymbolLibraryTest, TheNextLibraryParsesOnlyWhatChangedSinceAndKeepsFailures) {
  auto p = Opened("Demo.pythonproj", {"a.py", "b.py"});
  EXPECT_EQ(p->AddExistingFile(W(Touch("bad.py", "def broken(:\n"))), S_OK);
  // Reads both good files and adds their names to the vector, then checks that row 2, bad.py,
  // fails with its error text. The text is taken each time, so a later round cannot pass on one
  // left over from an earlier round.
  auto read_all = [&](CSymbolLibrary* lib, std::vector<std::u16string>* names) {
    ComPtr<IVsObjectList> files;
    EXPECT_EQ(lib->GetList(LLT_PACKAGE, 0, nullptr, files.Put()), S_OK);
    for (ULONG i = 0; i < 2; ++i) {
      for (auto& n : Texts(Child(files.Get(), i, LLT_CLASSES).Get())) names->push_back(n);
      for (auto& n : Texts(Child(files.Get(), i, LLT_MEMBERS).Get())) names->push_back(n);
    }
    ComPtr<IVsObjectList> none;
    EXPECT_EQ(files->GetList(2, LLT_CLASSES, 0, none.Put()), E_FAIL);
    auto why = kx::com::TakeErrorText();
    ASSERT_TRUE(why);
    EXPECT_NE(kx::WideToAnsi(why->description).find("bad.py, line 1"), std::string::npos);
  };
  std::vector<std::u16string> first, again;
  read_all(lib_, &first);
  // The failed parse of bad.py is an answer too and is counted with the two good ones.
  EXPECT_EQ(lib_->Symbols().Parsed(), 3u);
  EXPECT_EQ(first, (std::vector<std::u16string>{u"Foo", u"top", u"Foo", u"top"}));
  auto next_library = [&] {
    manager_.Reset();  // closing the library keeps its answers on disk
    CSymbolLibraryManager* raw = nullptr;
    EXPECT_EQ(CSymbolLibraryManager::Create(env_->site(), &raw), S_OK);
    // lib_ pointed into the manager just released, so both are replaced together, and the project
    // has to be announced again because a new library knows of none.
    manager_ = kx::com::AttachPtr(raw);
    lib_ = manager_->Library();
    EXPECT_EQ(lib_->OnAfterOpenProject(p.Get(), FALSE), S_OK);
  };
  next_library();
  read_all(lib_, &again);
  EXPECT_EQ(again, first);
  // All three answers came from disk, the failure with its message and line included.
  EXPECT_EQ(lib_->Symbols().Parsed(), 0u);

  // Same size and modification time, other text: the digest tells.
  RewriteKeepingTime(dir_ / "b.py", "top", "new");
  next_library();
  // read_all appends, so the names of the round before have to go first.
  again.clear();
  read_all(lib_, &again);
  EXPECT_EQ(again, (std::vector<std::u16string>{u"Foo", u"top", u"Foo", u"new"}));
  // Only b.py was parsed. The answers for a.py and bad.py were kept over two changes of library.
  EXPECT_EQ(lib_->Symbols().Parsed(), 1u);

  struct stat st {};
  // The folder of the cache is for its owner alone. The mask leaves only the permission bits,
  // since st_mode also carries the file type.
  ASSERT_EQ(::stat(SymbolCache::DefaultFile().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SymbolLibraryTest, ADamagedOrForeignCacheFileIsIgnoredAndRebuilt) {
  fs::path file = dir_ / "symbols";
  kx::project::SymbolSource source{W(Touch("a.py", kScript)), kx::AnsiToWide(kScript)};
  // Each call makes a cache of its own on the same file and lets it go at the end, so the next
  // call sees only what was written to disk. The argument is the number of parses expected: 1 if
  // the file was of no use, 0 if it had the answer.
  auto get = [&](std::size_t parsed) {
    SymbolCache cache(file);
    FileSymbolsPtr s;
    ASSERT_EQ(cache.Get(source, &s), S_OK);
    EXPECT_EQ(Flat(*s), (std::vector<std::u16string>{u"class Foo 3", u"  bar 3", u"top 6"}));
    EXPECT_EQ(cache.Parsed(), parsed);
  };
  get(1);
  get(0);
  const std::string good = kxtest::ReadFile(file);
  std::string flipped = good;
  // One bit changes in the middle while the length and the header stay right, so only a check of
  // the content can notice.
  flipped[flipped.size() / 2] ^= 0x20;
  std::string huge = good;
  // The header is 12 bytes long, so this overwrites the first four bytes behind it with a number
  // far larger than the file could bear out.
  huge.replace(huge.find("KXSYMBOLS 1\n") + 12, 4, "\xff\xff\xff\x7f");
  // Five kinds of damage: the file cut in half, the changed bit, the huge number, a header with
  // nothing after it, and 100 zero bytes without a header.
  for (const std::string& damaged : {good.substr(0, good.size() / 2), flipped, huge, std::string("KXSYMBOLS 1\n"),
                                     std::string(100, '\0')}) {
    kxtest::WriteFile(file, damaged);
    get(1);
    get(0);  // rewritten whole
  }
  // A link in its place is not followed.
  fs::rename(file, dir_ / "elsewhere");
  // The link leads to a good cache file with the right answer in it. One parse therefore proves
  // that the link was not read through, where following it would have given 0.
  fs::create_symlink(dir_ / "elsewhere", file);
  get(1);
}

// A component that has only the object calls, over a real one.
class ObjectsOnly final : public kx::com::Object<kx::automation::IScriptSymbolInfo> {
 public:
  explicit ObjectsOnly(kx::automation::IScriptSymbolInfo* real) : real_(real) {}
  // The IDispatch calls are refused as well, so ParseWith has to get by with the interface's own
  // methods.
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // The real component remembers what it parsed last, and Classes and Functions below read from
  // that, so Parse has to come before them.
  HRESULT Parse(BSTR path, BSTR text) override { return real_->Parse(path, text); }
  HRESULT Classes(IDispatch** out) override { return real_->Classes(out); }
  HRESULT Functions(IDispatch** out) override { return real_->Functions(out); }
  // The code for a member the component does not have. It tells ParseWith to fall back on Parse,
  // Classes and Functions.
  HRESULT Symbols(BSTR, BSTR, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT Version(BSTR*) override { return DISP_E_MEMBERNOTFOUND; }

 private:
  // Holds a reference, so the real component outlives this wrapper.
  ComPtr<kx::automation::IScriptSymbolInfo> real_;
};

TEST_F(SymbolLibraryTest, OneAnswerPerFileIsWhatTheObjectCallsGive) {
  ComPtr<kx::automation::IScriptSymbolInfo> real;
  ASSERT_EQ(kx::com::CreateInstance(kx::project::kSymbolInfoProgId, real.Put()), S_OK);
  auto old = kx::com::Make<ObjectsOnly>(real.Get());
  // Covers what the two ways could treat differently: an async method, a class name outside ASCII,
  // and a function inside an if, which still counts as a function of the file. The class on the
  // fourth line is reported as 4, and h on the sixth as 5, since functions count from zero.
  const std::u16string text =
      u"class A:\n    def f(self): pass\n    async def g(self): pass\nclass \u00c9t\u00e9: pass\n"
      u"if True:\n    def h(): pass\n";
  FileSymbols batched, objects;
  // The path is only a name here: no such file exists, and the text is passed along.
  ASSERT_EQ(kx::project::ParseWith(real.Get(), {u"/p/x.py", text}, &batched), S_OK);
  ASSERT_EQ(kx::project::ParseWith(old.Get(), {u"/p/x.py", text}, &objects), S_OK);
  EXPECT_EQ(Flat(batched), (std::vector<std::u16string>{u"class A 1", u"  f 1", u"  g 2", u"class \u00c9t\u00e9 4",
                                                        u"h 5"}));
  EXPECT_EQ(Flat(objects), Flat(batched));
  for (auto* component : {static_cast<kx::automation::IScriptSymbolInfo*>(real.Get()),
                          static_cast<kx::automation::IScriptSymbolInfo*>(old.Get())}) {
    FileSymbols failed;
    // A syntax error does not make the call fail. It returns S_OK and puts the failure into the
    // result, so a caller has to look at hr there as well. The message names the path it was given
    // and the line.
    ASSERT_EQ(kx::project::ParseWith(component, {u"/p/y.py", u"class (:\n"}, &failed), S_OK);
    EXPECT_EQ(failed.hr, E_FAIL);
    EXPECT_NE(kx::WideToAnsi(failed.error).find("/p/y.py, line 1"), std::string::npos);
  }
}

}  // namespace
}  // namespace projtest
