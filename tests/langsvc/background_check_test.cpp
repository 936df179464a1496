// The background check: to-do comments, the text the syntax checker gets,
// its answer as a task, and the whole round through a view: a syntax error
// and a comment become task items with markers, and leave when fixed or
// when checking is switched off.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/shell/task_list.h"
#include "langsvc/background_check.h"
#include "langsvc/language_options.h"
#include "platform/com/activation.h"
#include "platform/com/safearray.h"
#include "tests/langsvc/editor_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace kx::langsvc;

TEST(CommentTasks, AHashToDoAndAColonMakeATaskWithTheWholeLine) {
  struct Case {
    std::u16string text;
    bool task;
  } cases[] = {
      {u"x = 1  # todo: tidy", true},       {u"#TODO:", true},       {u"# \tTo Do :x", true},
      {u"#tO\tdO\t:", true},                {u"# todo tidy", false}, {u"# to-do: x", false},
      {u"x = 'todo:'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    auto tasks = CommentTasks(u"a = 1\n" + c.text + u"\r\nb = 2");
    ASSERT_EQ(tasks.size(), c.task ? 1u : 0u);
    if (!c.task) continue;
    EXPECT_EQ(tasks[0].text, c.text);  // the last character stays
    EXPECT_EQ(tasks[0].startLine, 1);
    EXPECT_EQ(tasks[0].endColumn, static_cast<LONG>(c.text.size()));
    EXPECT_EQ(tasks[0].category, kCategoryComment);
  }
  // The last line, without a break, keeps its last character too.
  auto last = CommentTasks(u"# todo: x");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].text, u"# todo: x");
}

TEST(SyntaxCheckText, CarriageReturnsBecomeSpacesAndALineFeedEndsIt) {
  EXPECT_EQ(PrepareCheckText(u"a = 1\r\nb = 2"), u"a = 1 \nb = 2\n");
  EXPECT_EQ(PrepareCheckText(u"a = 1 + \\\r\n2\n"), u"a = 1 +  \\\n2\n");
  EXPECT_EQ(PrepareCheckText(u""), u"\n");
}

TEST(SyntaxCheckAnswer, AnArrayOfLineColumnAndMessageIsAnErrorTask) {
  // Builds the answer by hand: a zero-based array of three variants holding line, column and
  // message, in that order. The returned variant carries the array.
  auto answer = [](LONG line, LONG column, const char16_t* message) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    kx::com::Variant l(line), c(column), m(kx::com::Bstr(message).Detach());
    LONG i = 0;
    SafeArrayPutElement(a, &i, &l);
    i = 1;
    SafeArrayPutElement(a, &i, &c);
    i = 2;
    SafeArrayPutElement(a, &i, &m);
    kx::com::Variant v;
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = a;
    return v;
  };
  auto r = SyntaxRecord(answer(3, 0, u"invalid syntax"));
  ASSERT_TRUE(r);
  // The checker counts lines from 1 and tasks count from 0, so 3 becomes 2.
  EXPECT_EQ(r->startLine, 2);
  EXPECT_EQ(r->startColumn, 0);
  EXPECT_EQ(r->endColumn, 1);  // column 0 is marked as one character
  EXPECT_EQ(r->text, u"invalid syntax");
  EXPECT_EQ(r->category, kCategorySyntax);
  // A column above 0 is taken as the end of the marked range unchanged, so 7 stays 7.
  EXPECT_EQ(SyntaxRecord(answer(1, 7, u"x"))->endColumn, 7);
  EXPECT_FALSE(SyntaxRecord(kx::com::Variant(LONG(0))));
  // An array of two elements lacks the message and must give no record, just like the plain number
  // above.
  SAFEARRAY* shortArray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  kx::com::Variant two;
  two.vt = VT_ARRAY | VT_VARIANT;
  two.parray = shortArray;
  EXPECT_FALSE(SyntaxRecord(two));
}

// Adds the registered automation library and a listener on the task list to the editor fixture, so
// that a test can type, wait for a refresh and look at the items.
class BackgroundCheckTest : public kxtest::EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    void* lib = dlopen((kxtest::LibDir() / "libkxautomation.so").c_str(), RTLD_NOW);
    ASSERT_TRUE(lib);
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(lib, "DllRegisterServer"));
    ASSERT_TRUE(fn && fn() == S_OK);
    tasks_ = env_->Builtin<kx::host::TaskList>();
    ASSERT_TRUE(tasks_);
    // The items are stored before the count goes up, so a wait that sees a new count also sees the
    // list that came with it. The lambda holds this, which is why TearDown has to remove it.
    tasks_->SetListener([this](IVsTaskProvider* p) { items_ = kx::host::TaskList::Items(p), ++refreshes_; });
  }
  // The option lives in a shared instance that outlasts the test, so it is switched on again here
  // for the tests that follow. The listener and the items go before the environment that they came
  // from is closed.
  void TearDown() override {
    LanguageOptions::Instance().set(kOptionBackgroundCheck, true);
    tasks_->SetListener(nullptr);
    items_.clear();
    EditorFixture::TearDown();
  }
  // Only refreshes after this call count, since the counter is read on entry. Call it straight
  // after the edit, before anything else runs the environment's loop.
  bool WaitForRefresh() {
    const unsigned before = refreshes_;
    return env_->RunUntil([&] { return refreshes_ > before; }, 30000);
  }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (auto& item : items_) {
      BSTR b = nullptr;
      item->get_Text(&b);
      out.emplace_back(kx::com::BstrView(b));
      SysFreeString(b);
    }
    return out;
  }

  kx::host::TaskList* tasks_ = nullptr;
  std::vector<kx::com::ComPtr<IVsTaskItem>> items_;
  unsigned refreshes_ = 0;
};

TEST_F(BackgroundCheckTest, AnErrorAndAToDoBecomeTasksAndTheErrorLeavesWhenFixed) {
  auto* view = Open(u"x = 1\n# todo: x\n", 2, 0);
  env_->SetFocusTarget(view);
  // The stray colon makes the third line a syntax error, while the comment on the second line
  // stays a task of its own.
  for (char16_t c : std::u16string(u"def f(:")) view->TypeChar(c);
  ASSERT_TRUE(WaitForRefresh());
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], u"# todo: x");
  VSTASKCATEGORY cat{};
  items_[0]->Category(&cat);
  EXPECT_EQ(cat, CAT_CODESENSE);
  VSTASKPRIORITY prio{};
  items_[0]->get_Priority(&prio);
  EXPECT_EQ(prio, TP_HIGH);
  LONG line = -1;
  items_[0]->Line(&line);
  EXPECT_EQ(line, 2);
  LONG markers = 0;
  buffer_->CountMarkers(&markers);
  // One marker belongs to the error and one to the comment.
  EXPECT_EQ(markers, 2);

  // Backspace takes away the colon, so the line becomes "def f(): pass" and parses.
  view->Command(ECMD_BACKSPACE);
  for (char16_t c : std::u16string(u"): pass")) view->TypeChar(c);
  ASSERT_TRUE(WaitForRefresh());
  ASSERT_EQ(Texts(), (std::vector<std::u16string>{u"# todo: x"}));
  buffer_->CountMarkers(&markers);
  EXPECT_EQ(markers, 1);
}

TEST_F(BackgroundCheckTest, WithCheckingOffTheNextResultCommandRemovesTheTasks) {
  auto* view = Open(u"# todo: a\n", 1, 0);
  env_->SetFocusTarget(view);
  view->TypeChar(u'x');
  ASSERT_TRUE(WaitForRefresh());
  ASSERT_EQ(Texts().size(), 1u);
  LanguageOptions::Instance().set(kOptionBackgroundCheck, false);
  kx::com::Variant one(LONG(1));
  // The result command is sent directly, so the test does not depend on another round of the
  // checker once the option is off.
  env_->ExecCommand(kLanguageGuid, kCmdApplyCheckResults, 0, &one, nullptr);
  EXPECT_TRUE(Texts().empty());
}

}  // namespace
