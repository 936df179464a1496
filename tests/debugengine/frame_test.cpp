// The call stack: frame records, stack frames, their contexts, and the source check.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "debughost/engine/program.h"
#include "debughost/frames/call_stack.h"
#include "debughost/frames/source_check.h"
#include "debughost/engine/enumerators.h"
#include "tests/debugengine/fake_interp.h"
#include "tests/debugengine/fake_requester.h"
#include "tests/support/test_env.h"
#include "platform/win/tempdir.h"

namespace kxtest {
namespace {

using kx::com::Bstr;
using kx::com::ComPtr;

TEST(FrameTest, FunctionNameText) {
  struct Case {
    std::u16string function;
    LONG line;
    std::string file;
    FRAMEINFO_FLAGS fields;
    std::u16string text;
  } cases[] = {
      {u"main", 41, "C:\\Work\\App.py", FIF_FUNCNAME_LINES | FIF_FUNCNAME_MODULE,
       u"In main; Line 42; File App.py (C:\\Work\\App.py)"},
      {u"main", 41, "C:\\Work\\App.py", 0, u"In main; "},
      {u"", 0, "/w/a.py", FIF_FUNCNAME_LINES, u"Line 1; "},
      {u"", 0, "", FIF_FUNCNAME_MODULE, u""},
      {u"f", 2, "/w/lib/util.py", FIF_FUNCNAME_MODULE, u"In f; File util.py (/w/lib/util.py)"},
      {u"", 2, "C:/x\\y.py", FIF_FUNCNAME_MODULE, u"File y.py (C:/x\\y.py)"},
      {u"", 2, "plain.py", FIF_FUNCNAME_MODULE, u"File plain.py (plain.py)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kx::WideToAnsi(c.text),
              kx::WideToAnsi(debughost::FunctionNameText(c.function, c.line, c.file, c.fields)));
}

// Asks for one record more than the enumerator counts, so a correct Next must come up short: with
// two frames it is asked for three, fetches two and returns S_FALSE in *last. The caller must pass
// each returned record to ClearRecord.
std::vector<FRAMEINFO> AllFrames(IEnumDebugFrameInfo2* frames, HRESULT* last) {
  ULONG count = 0;
  frames->GetCount(&count);
  std::vector<FRAMEINFO> out(count + 1);
  ULONG fetched = 0;
  *last = frames->Next(count + 1, out.data(), &fetched);
  out.resize(fetched);
  return out;
}

TEST(FrameTest, StackOfTwoFilesGivesFramesWithContexts) {
  auto fake = kx::com::Make<FakeInterp>();
  fake->frames = {{"/w/util.py", u"helper", 3}, {"/w/main.py", u"<module>", 9}};
  ComPtr<IEnumDebugFrameInfo2> frames;
  // The module, language and frame object are not asked for, yet the checks below expect them to
  // be filled in and marked valid. The lines flag only shapes the name text and is not among the
  // valid fields.
  ASSERT_EQ(S_OK, debughost::EnumCallStack(fake.Get(), FIF_FUNCNAME | FIF_FUNCNAME_LINES, frames.Put()));
  HRESULT last;
  auto records = AllFrames(frames.Get(), &last);
  EXPECT_EQ(S_FALSE, last);  // fewer left than asked
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(u"In helper; Line 4; ", kx::com::BstrView(records[0].m_bstrFuncName));
  EXPECT_EQ(u"/w/main.py", kx::com::BstrView(records[1].m_bstrModule));
  EXPECT_EQ(u"Kestrix", kx::com::BstrView(records[1].m_bstrLanguage));
  EXPECT_EQ(static_cast<DWORD>(FIF_FUNCNAME | FIF_LANGUAGE | FIF_MODULE | FIF_FRAME),
            records[0].m_dwValidFields);
  EXPECT_EQ(nullptr, records[0].m_bstrArgs);

  // Borrowed from the record, so it is used only before the records are cleared below.
  IDebugStackFrame2* frame = records[1].m_pFrame;
  Bstr name, language;
  EXPECT_EQ(S_OK, frame->GetName(name.Put()));
  EXPECT_EQ(u"<FrameName>", name.View());
  // A null argument gives E_FAIL here but E_INVALIDARG from GetLanguageInfo; the test pins both
  // codes.
  EXPECT_EQ(E_FAIL, frame->GetName(nullptr));
  GUID lang;
  EXPECT_EQ(E_INVALIDARG, frame->GetLanguageInfo(nullptr, &lang));
  EXPECT_EQ(S_OK, frame->GetLanguageInfo(language.Put(), &lang));
  EXPECT_EQ(u"Kestrix", language.View());
  ComPtr<IDebugDocumentContext2> doc;
  ASSERT_EQ(S_OK, frame->GetDocumentContext(doc.Put()));
  doc->GetName(GN_FILENAME, name.Put());
  EXPECT_EQ(u"/w/main.py", name.View());
  // Either end of a range may be null when the caller wants just the other. The positions keep the
  // zero-based 9, whereas the name text would show 10.
  TEXT_POSITION begin{}, end{};
  EXPECT_EQ(S_OK, doc->GetSourceRange(&begin, nullptr));
  EXPECT_EQ(9u, begin.dwLine);
  EXPECT_EQ(S_OK, doc->GetStatementRange(nullptr, &end));
  EXPECT_EQ(9u, end.dwLine);
  EXPECT_EQ(0u, end.dwColumn);
  ComPtr<IDebugCodeContext2> code;
  EXPECT_EQ(E_NOTIMPL, frame->GetCodeContext(code.Put()));
  for (FRAMEINFO& r : records) debughost::ClearRecord(&r);

  // AllFrames left the enumerator at its end, so nothing can be skipped. After Reset, skipping
  // exactly the two frames there are still counts as S_OK.
  EXPECT_EQ(S_FALSE, frames->Skip(5));
  EXPECT_EQ(S_OK, frames->Reset());
  EXPECT_EQ(S_OK, frames->Skip(2));
  ComPtr<IEnumDebugFrameInfo2> clone;
  EXPECT_EQ(E_NOTIMPL, frames->Clone(clone.Put()));
}

TEST(FrameTest, EmptyStackAndFailingCount) {
  auto fake = kx::com::Make<FakeInterp>();
  ComPtr<IEnumDebugFrameInfo2> frames;
  ASSERT_EQ(S_OK, debughost::EnumCallStack(fake.Get(), 0, frames.Put()));
  // Starts at a value other than zero, so the check proves that GetCount wrote the 0.
  ULONG count = 9;
  frames->GetCount(&count);
  EXPECT_EQ(0u, count);
  // frames still holds the enumerator from the first call; the last check shows that a failed call
  // leaves null and not that old one.
  fake->failFrameCount = true;
  EXPECT_EQ(E_FAIL, debughost::EnumCallStack(fake.Get(), 0, frames.Put()));
  EXPECT_FALSE(frames);
}

TEST(FrameTest, SourceCheckKeepsExistingFilesAndFetchesOthersOncePerBaseName) {
  // Keep the private temporary directory inside this test's home.
  setenv("XDG_RUNTIME_DIR", Home().c_str(), 1);
  auto dir = MakeTempDir("src");
  WriteFile(dir / "here.py", "x = 1\n");
  auto requester = kx::com::Make<FakeRequester>();
  requester->sources[u"file:///home/a/util.py"] = u"def f():\n    return 1\n";
  std::vector<SourceCacheEntry> cache;

  // Existing paths, a file or a directory, come back unchanged and without a fetch or a cache
  // entry.
  std::string here = (dir / "here.py").string();
  EXPECT_EQ(here, debughost::CheckFrameSource(requester.Get(), cache, here));
  EXPECT_EQ(dir.string(), debughost::CheckFrameSource(requester.Get(), cache, dir.string()));
  EXPECT_TRUE(cache.empty());

  std::string fetched = debughost::CheckFrameSource(requester.Get(), cache, "/home/a/util.py");
  EXPECT_EQ((win::PrivateTempDir() / "util.py").string(), fetched);
  EXPECT_EQ("def f():\n    return 1\n", ReadFile(fetched));
  // Another folder's util.py shows the source first fetched for that name.
  EXPECT_EQ(fetched, debughost::CheckFrameSource(requester.Get(), cache, "/home/b/util.py"));
  // One entry for two lookups: the second util.py was answered from the cache, not by the
  // requester.
  EXPECT_THAT(requester->calls, ::testing::ElementsAre("getSourceCode file:///home/a/util.py"));
  ASSERT_EQ(1u, cache.size());
  EXPECT_EQ("util.py", cache[0].baseName);

  // A failed fetch gives an empty file; a name that would leave the directory stays in it.
  std::string missing = debughost::CheckFrameSource(requester.Get(), cache, "/gone/..");
  // The last part of "/gone/.." is "..", which joined to the private directory would name its
  // parent. The result must be a file directly inside the directory. The requester has no source
  // for it, hence the empty content.
  EXPECT_EQ(win::PrivateTempDir(), std::filesystem::path(missing).parent_path());
  EXPECT_EQ("", ReadFile(missing));
}

}  // namespace
}  // namespace kxtest
