// Statement completion through the view's commands: what each trigger asks
// the completion worker, the answers' entries and glyphs, stale answers, the
// line queue, and whole requests answered by the real completion object.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "langsvc/completion_list.h"
#include "langsvc/completion_worker.h"
#include "platform/vsip/file_dirty_monitor.h"
#include "platform/com/activation.h"
#include "tests/langsvc/editor_fixture.h"
#include "platform/win/registry.h"
#include "tests/support/test_env.h"

#include <chrono>
#include <thread>

namespace {

using kx::langsvc::CompletionWorker;
using kxtest::EditorFixture;

// Switches on automatic member listing for the language and adds helpers that type into a view,
// reach its worker and read the list shown. The preference is set after the base SetUp, which
// creates the editor.
class CompletionTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    LANGPREFERENCES p = kx::host::TextManager::Defaults(kx::langsvc::kLanguageGuid);
    p.fAutoListMembers = 1;
    editor_->textManager()->SetUserPreferences(nullptr, nullptr, &p, nullptr);
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
  // without the object and fails later at its own checks.
  static void RegisterCompletionObject() {
    void* lib = dlopen((kxtest::LibDir() / "libkxautomation.so").c_str(), RTLD_NOW);
    ASSERT_TRUE(lib);
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(lib, "DllRegisterServer"));
    ASSERT_TRUE(fn);
    ASSERT_EQ(fn(), S_OK);
  }
  // Opens the text with the caret at the end of its last line and types `typed`.
  kx::host::TextView* Type(const std::u16string& text, const std::u16string& typed) {
    LONG line = static_cast<LONG>(std::count(text.begin(), text.end(), u'\n'));
    LONG column = static_cast<LONG>(text.size() - (text.rfind(u'\n') == std::u16string::npos ? 0 : text.rfind(u'\n') + 1));
    auto* view = Open(text, line, column);
    env_->SetFocusTarget(view);
    for (char16_t c : typed) view->TypeChar(c);
    return view;
  }
  // The worker belongs to the view opened last. Each Open brings a new one, which is why the
  // tables below can expect a request count of 0 after cases that did ask.
  CompletionWorker* Worker() { return Filter()->worker(); }
  // Waits (bounded) for the view to show a completion set.
  bool WaitForList(kx::host::TextView* view, unsigned before = 0) {
    // The default of 0 suits a view just opened. For a view that has already shown a list, pass
    // its update count from before the command, or the wait ends at once.
    return env_->RunUntil([&] { return view->completionUpdates() > before; }, 20000);
  }
  // A null set gives an empty vector, and an entry whose text cannot be read is left out.
  static std::vector<std::u16string> Names(IVsCompletionSet* set) {
    std::vector<std::u16string> out;
    for (LONG i = 0; set && i < set->GetCount(); ++i) {
      const OLECHAR* text = nullptr;
      LONG glyph = 0;
      if (SUCCEEDED(set->GetDisplayText(i, &text, &glyph))) out.emplace_back(text);
    }
    return out;
  }
};

TEST_F(CompletionTest, TypedCharactersAskForWhatTheCaretNeeds) {
  using kx::langsvc::kEvGetFileList;
  using kx::langsvc::kEvGetSubPaths;
  using kx::langsvc::kEvGetTopLevelDirs;
  // An empty chain means that the chain is not compared. The pairs show fine distinctions: spaces
  // before "import" still trigger a request but a tab does not, and "from" triggers one even
  // behind another statement.
  struct Case {
    const char* name;
    std::u16string text, typed;
    int event;  // -1: nothing asked
    std::u16string chain;
  } cases[] = {
      {"space after import at the line start", u"import", u" ", kEvGetTopLevelDirs, {}},
      {"space after import behind spaces", u"    import", u" ", kEvGetTopLevelDirs, {}},
      {"space after import behind a tab", u"\timport", u" ", -1, {}},
      {"space after from anywhere", u"x = 1; from", u" ", kEvGetTopLevelDirs, {}},
      {"dot after import os", u"import os", u".", kEvGetFileList, u"os."},
      {"dot after from a.b", u"from a.b", u".", kEvGetFileList, u"a.b."},
      {"dot after a dotted name", u"x = os.path", u".", kEvGetSubPaths, u"os.path."},
      {"dot in a string", u"x = 'os", u".", -1, {}},
      {"dot in a comment", u"# os", u".", -1, {}},
      {"dot as the second character", u"a", u".", -1, {}},
      {"space after a name", u"x =", u" ", -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Type(c.text, c.typed);
    auto last = Worker()->LastRequest();
    // When nothing should be asked, this value is not used; the request count decides.
    if (c.event < 0) {
      EXPECT_EQ(Worker()->requestCount(), 0u);
      continue;
    }
    EXPECT_EQ(last.event, c.event);
    if (!c.chain.empty()) {
      EXPECT_EQ(last.chain, c.chain);
    }
  }
}

// The caret stands between "os" and the closing bracket, so the dot is typed with text to its
// right.
TEST_F(CompletionTest, ADotWithTextAfterTheCaretAsksNothing) {
  auto* view = Open(u"x = os)", 0, 6);
  view->TypeChar(u'.');
  EXPECT_EQ(Worker()->requestCount(), 0u);
}

TEST_F(CompletionTest, CompleteWordAndListMembersFollowTheCaret) {
  using kx::langsvc::kEvGetSubPaths;
  using kx::langsvc::kEvGetTopLevelDirs;
  using kx::langsvc::kEvGetTopLevelNames;
  // The caret position alone decides here, as the command is given without typing. The
  // triple-quoted case has its caret on a line with no quote in it, so the string state must carry
  // over from the line above.
  struct Case {
    const char* name;
    std::u16string text;
    LONG line, column;
    int event;
  } cases[] = {
      {"a module name after import", u"import js", 0, 9, kEvGetTopLevelDirs},
      {"after import and a space", u"import ", 0, 7, kEvGetTopLevelDirs},
      {"a member after a dot", u"os.pa", 0, 5, kEvGetSubPaths},
      {"a plain name", u"x = fo", 0, 6, kEvGetTopLevelNames},
      {"column 0", u"x = 1\n", 1, 0, kEvGetTopLevelNames},
      {"column 0 inside a triple-quoted string", u"s = '''\nabc\n'''", 1, 0, -1},
      {"inside a comment", u"# abc", 0, 4, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* view = Open(c.text, c.line, c.column);
    view->Command(ECMD_COMPLETEWORD);
    if (c.event < 0) {
      EXPECT_EQ(Worker()->requestCount(), 0u);
      continue;
    }
    EXPECT_EQ(Worker()->LastRequest().event, c.event);
  }
}

// Checks the answer parser by itself; no view or worker takes part.
TEST_F(CompletionTest, AnswersBecomeEntriesWithTheirGlyphs) {
  using namespace kx::langsvc;
  struct Case {
    const char* name;
    std::u16string answer;
    DWORD command;
    std::vector<std::pair<std::u16string, LONG>> entries;
  } cases[] = {
      {"unfilled entries", u"a:b:", kCmdSubPathsAnswer, {{u"a", 13}, {u"b", 13}, {u"????", 13}}},
      {"file list", u"x.py;pkg", kCmdFileListAnswer, {{u"x", 20}, {u"pkg", 35}}},
      {"kinds and marks", u"c!K:m!os:v!x:$s:@t:%u", kCmdSubPathsAnswer,
       {{u"K", 14}, {u"os", 20}, {u"x", 17}, {u"s", 39}, {u"t", 40}, {u"u", 41}}},
      {"a description", u"f!run?!runs it#!:p!size", kCmdSubPathsAnswer, {{u"run", 13}, {u"size", 30}}},
      {"an empty entry uses no number", u"::a", kCmdSubPathsAnswer, {{u"a", 13}, {u"????", 13}, {u"????", 13}}},
      {"a short .py stays", u"a.py;.py", kCmdFileListAnswer, {{u"a", 20}, {u".py", 35}}},
      {"empty", u"", kCmdSubPathsAnswer, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The separator follows from the command: a semicolon for file lists, a colon for the others
    // used here.
    auto entries = ParseCompletionAnswer(c.answer, SeparatorOf(c.command), c.command);
    ASSERT_EQ(entries.size(), c.entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].name, c.entries[i].first) << i;
      EXPECT_EQ(entries[i].glyph, c.entries[i].second) << i;
    }
  }
  // The text between "?!" and "#!" is the description. It must leave the name and must not disturb
  // the entry after it.
  auto described = ParseCompletionAnswer(u"f!run?!runs it#!:v!y", u':', kCmdSubPathsAnswer);
  ASSERT_EQ(described.size(), 2u);
  EXPECT_EQ(described[0].description, u"runs it");
}

TEST_F(CompletionTest, OnlyTheAnswerWaitedForIsShown) {
  using namespace kx::langsvc;
  // The caret after "import " makes the command ask for top-level modules, so only the answer
  // command of that kind may fill the list.
  auto* view = Open(u"import ", 0, 7);
  env_->SetFocusTarget(view);
  view->Command(ECMD_COMPLETEWORD);
  // The answer of another kind is stale and dropped.
  kx::com::Variant other(kx::com::Bstr(u"a:b").Detach());
  env_->ExecCommand(kLanguageGuid, kCmdSubPathsAnswer, 0, &other, nullptr);
  EXPECT_EQ(view->completionUpdates(), 0u);
  kx::com::Variant answer(kx::com::Bstr(u"m!json:m!os").Detach());
  env_->ExecCommand(kLanguageGuid, kCmdTopLevelDirsAnswer, 0, &answer, nullptr);
  ASSERT_EQ(view->completionUpdates(), 1u);
  EXPECT_EQ(view->completionFlags(), UCS_COMPLETEWORD);
  EXPECT_EQ(Names(view->completionSet()), (std::vector<std::u16string>{u"json", u"os"}));
  // Answered once: the same answer again is not waited for.
  env_->ExecCommand(kLanguageGuid, kCmdTopLevelDirsAnswer, 0, &answer, nullptr);
  EXPECT_EQ(view->completionUpdates(), 1u);
  // Any editor command ends the wait.
  view->Command(ECMD_SHOWMEMBERLIST);
  // Moving the caret drops the request that the line above has just made, so the answer sent next
  // comes too late and the count stays at 1.
  view->Command(ECMD_LEFT);
  env_->ExecCommand(kLanguageGuid, kCmdTopLevelDirsAnswer, 0, &answer, nullptr);
  EXPECT_EQ(view->completionUpdates(), 1u);
}

TEST_F(CompletionTest, ALineEditedInPlaceIsQueuedWhenTheNextEditLandsElsewhere) {
  // The lines the buffer was opened with are queued at the start.
  auto* view = Open(u"abc\ndef\n", 0, 3);
  auto texts = [&] {
    std::vector<std::u16string> out;
    for (const auto& l : Worker()->QueuedLines()) out.push_back(std::u16string(1, static_cast<char16_t>(u'0' + l.line)) + u":" + l.text);
    return out;
  };
  // The empty line after the last line feed is not queued.
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"0:abc", u"1:def"}));
  view->TypeChar(u'x');
  view->TypeChar(u'y');
  // Two edits on the same line leave the queue as it was; the line is still being worked on.
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"0:abc", u"1:def"}));
  view->SetCaretPos(1, 3);
  view->TypeChar(u'z');
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"0:abcxy", u"1:def"}));
  // A line break queues the line it split.
  view->Command(ECMD_RETURN);
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"0:abcxy", u"1:defz"}));
}

// The project package's monitor as the editor's commands see it.
class RecordingMonitor final : public kx::com::Object<IFileIsDirtyMonitor, IServiceProvider> {
 public:
  HRESULT MarkDirty(LPCOLESTR path) override {
    marked.emplace_back(path);
    return S_OK;
  }
  HRESULT MarkClean(LPCOLESTR) override { return S_OK; }
  HRESULT IsDirty(LPCOLESTR, BOOL*) override { return E_NOTIMPL; }
  // The object is its own service provider: it answers for the monitor's service only and hands
  // out an interface of itself, so one object can be both proffered and inspected.
  HRESULT QueryService(REFGUID sid, REFIID riid, void** ppv) override {
    if (sid != SID_SFileIsDirtyMonitor) return E_NOINTERFACE;
    return QueryInterface(riid, ppv);
  }
  // The paths in the order they were marked, with repeats kept, so that a test can count the
  // calls.
  std::vector<std::u16string> marked;
};

TEST_F(CompletionTest, EditorCommandsMarkTheFileDirtyUnlessAListIsUp) {
  auto monitor = kx::com::Make<RecordingMonitor>();
  DWORD cookie = 0;
  // The monitor has to be proffered before the first edit, or that edit would go unrecorded.
  ASSERT_EQ(env_->ProfferService(SID_SFileIsDirtyMonitor, monitor.Get(), &cookie), S_OK);
  auto* view = Open(u"import ", 0, 7);
  buffer_->set_file_name(u"/src/a.py");
  env_->SetFocusTarget(view);
  view->TypeChar(u'x');
  ASSERT_EQ(monitor->marked, std::vector<std::u16string>{u"/src/a.py"});
  // While a list with entries is up, commands leave the mark alone.
  view->Command(ECMD_COMPLETEWORD);
  kx::com::Variant answer(kx::com::Bstr(u"m!json").Detach());
  env_->ExecCommand(kx::langsvc::kLanguageGuid, kx::langsvc::kCmdTopLevelDirsAnswer, 0, &answer, nullptr);
  ASSERT_EQ(view->completionUpdates(), 1u);
  // The count is taken after the list has come up, because the command that asked for it may have
  // marked the file too.
  const std::size_t before = monitor->marked.size();
  view->Command(ECMD_LEFT);
  EXPECT_EQ(monitor->marked.size(), before);
  // Without the project package's monitor nothing fails.
  env_->RevokeService(cookie);
  EXPECT_EQ(view->TypeChar(u'y'), S_OK);
}

TEST_F(CompletionTest, TheRealObjectListsModulesAndMembers) {
  RegisterCompletionObject();
  // Nothing is typed here; the call just opens the text with the caret after "js".
  auto* view = Type(u"import js", u"");
  view->Command(ECMD_COMPLETEWORD);
  ASSERT_TRUE(WaitForList(view));
  auto names = Names(view->completionSet());
  EXPECT_NE(std::find(names.begin(), names.end(), u"json"), names.end());

  // This opens a new view whose update count starts at 0, so the list from the import above cannot
  // satisfy the wait.
  view = Type(u"import os\nx = os", u".");
  // A cold analyser may overrun the object's budget once (an empty answer,
  // never shown); List Members asks again.
  if (!env_->RunUntil([&] { return view->completionUpdates() > 0; }, 8000)) view->Command(ECMD_SHOWMEMBERLIST);
  ASSERT_TRUE(WaitForList(view));
  names = Names(view->completionSet());
  EXPECT_NE(std::find(names.begin(), names.end(), u"path"), names.end());
}

TEST_F(CompletionTest, ClosingAViewEndsItsWorker) {
  RegisterCompletionObject();
  auto* view = Type(u"import os\nx = os", u".");
  // This reference keeps the worker alive after the window and its filter are gone, so that its
  // end can still be examined.
  auto worker = Filter()->worker()->shared_from_this();
  (void)view;
  window_->Close();
  window_.Reset();
  // The event is checked without a wait, so closing the window must itself have waited for the
  // worker's thread to end.
  EXPECT_TRUE(worker->ended().IsSet());
}

}  // namespace

namespace {

// A worker whose object hangs in a call: closing its view still returns, the
// thread ends once the bridge gives up on the call, and nothing is posted.
TEST(CompletionWorkerClose, AWorkerHangingInACallIsLeftBehindWithinTheGracePeriod) {
  namespace fs = std::filesystem;
  namespace reg = win::registry;
  // The temporary directory holds both scripts, and the file "called" that tells of the arrived
  // request is looked for there as well.
  fs::path dir = kxtest::MakeTempDir("module");
  fs::copy_file(kxtest::ShareDir() / "python" / "automation" / "_bridge_server.py", dir / "_bridge_server.py");
  fs::copy_file(kxtest::SourceDir() / "tests" / "langsvc" / "hanging_completion.py", dir / "hanging.py");
  const std::string clsid = "{5B0E7C1A-8D2F-4E63-9A41-2C7D9E0F1B35}";
  const std::string key = "CLSID\\" + clsid;
  // An empty value name means the key's default value, where COM looks for the server library. The
  // path is made absolute, so it does not depend on the working directory.
  reg::SetValue(win::Hive::ClassesRoot, key + "\\InprocServer32", "",
                fs::canonical(kxtest::LibDir() / "libkxautomation.so").string());
  reg::SetValue(win::Hive::ClassesRoot, key, "PythonModule", (dir / "hanging.py").string());
  // The worker is given a ProgID, and this key leads from it to the class identifier registered
  // above.
  reg::SetValue(win::Hive::ClassesRoot, "Kestrix.HangingCompletion\\CLSID", "", clsid);
  // The bridge gives up on a call after this bound.
  reg::SetValue(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix", "AutomationTimeout", 4000u);

  auto worker = std::make_shared<CompletionWorker>(nullptr, "Kestrix.HangingCompletion");
  worker->Start();
  worker->Request(kx::langsvc::kEvGetSubPaths, u"os.");
  // The request reaches the object before the view goes.
  for (int i = 0; i < 400 && !fs::exists(dir / "called"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop above gives up after 400 rounds of 50 ms, which is 20 seconds. Without the marker
  // file the close would not be tested against a hanging call.
  ASSERT_TRUE(fs::exists(dir / "called"));
  // False means that the thread was still running when Close stopped waiting for it, which the
  // next check confirms.
  EXPECT_FALSE(worker->Close());
  EXPECT_FALSE(worker->ended().IsSet());
  // The thread ends by itself when the call fails.
  EXPECT_TRUE(worker->ended().Wait(30000));
}

}  // namespace
