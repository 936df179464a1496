// The StyleEngine component through COM: activation by CLSID, its operations
// over a host text buffer, and edits reported as the editor reports them.
#include "styleengine/istyleengine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

#include "host/editor/text_buffer.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "tests/style/style_component.h"

namespace {

using kx::com::ComPtr;
using kx::host::TextBuffer;

// Returns an empty pointer when activation fails, since EXPECT does not stop the test; callers
// that go on to use the engine should check it.
ComPtr<IStyleEngine> CreateEngine() {
  ComPtr<IStyleEngine> engine;
  EXPECT_EQ(kx::com::CreateInstance(CLSID_StyleEngine, engine.Put(), CLSCTX_INPROC_SERVER), S_OK);
  return engine;
}

// Turns a line's style bytes into text, one character per style, so that a mismatch is readable: 0
// to 9 are digits, then 10 is "a" and 11 is "b". A failed call gives "<failed>", which no style
// string can equal, while an empty line gives "".
std::string Codes(IStyleEngine* engine, LONG line) {
  const BYTE* styles = nullptr;
  LONG count = -1;
  if (FAILED(engine->GetLineStyles(line, 0, &styles, &count))) return "<failed>";
  std::string out;
  for (LONG i = 0; i < count; ++i) out += styles[i] < 10 ? char('0' + styles[i]) : char('a' + styles[i] - 10);
  return out;
}

class StyleEngineTest : public testing::Test {
 protected:
  // Registration comes before CreateEngine because activation looks the class up by CLSID. A
  // failed assertion here keeps the test body from running with a null engine.
  void SetUp() override {
    kxtest::RegisterStyleComponent();
    buffer = kx::com::Make<TextBuffer>();
    engine = CreateEngine();
    ASSERT_TRUE(engine);
  }
  // Sets the text first, so the engine sees a full buffer when it attaches. A failed assertion
  // leaves only this helper, not the calling test.
  void Attach(std::u16string_view text) {
    buffer->SetText(text);
    ASSERT_EQ(engine->AttachBuffer(buffer.Get()), S_OK);
  }
  // Members are destroyed in reverse order, so the fixture's reference to the engine goes before
  // its reference to the buffer.
  ComPtr<TextBuffer> buffer;
  ComPtr<IStyleEngine> engine;
};

TEST_F(StyleEngineTest, AnswersBeforeAttachAndForBadArguments) {
  LONG state = -1, a = 0, b = 0;
  const BYTE* styles = nullptr;
  TextSpan spans[2];
  // The start state is the one answer that needs no buffer; the line queries below return
  // E_UNEXPECTED until one is attached.
  EXPECT_EQ(engine->GetStartState(&state), S_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(engine->GetStartState(nullptr), E_POINTER);
  EXPECT_EQ(engine->GetLineStyles(0, 0, &styles, &a), E_UNEXPECTED);
  EXPECT_EQ(engine->GetLineState(0, &state), E_UNEXPECTED);
  EXPECT_EQ(engine->GetLineIndent(0, &a, &b), E_UNEXPECTED);
  EXPECT_EQ(engine->AttachBuffer(nullptr), E_INVALIDARG);

  Attach(u"x = (1)");
  EXPECT_EQ(engine->GetLineStyles(0, 0, nullptr, &a), E_POINTER);
  EXPECT_EQ(engine->GetLineStyles(1, 0, &styles, &a), E_INVALIDARG);
  EXPECT_EQ(engine->GetLineStyles(-1, 0, &styles, &a), E_INVALIDARG);
  EXPECT_EQ(engine->GetLineStyles(0, 1, &styles, &a), E_INVALIDARG);
  EXPECT_EQ(engine->GetLineState(5, &state), E_INVALIDARG);
  EXPECT_EQ(engine->NotifyTextChange(nullptr), E_POINTER);
  EXPECT_EQ(engine->GetBraceSpans(0, 4, nullptr), E_POINTER);
  EXPECT_EQ(engine->FindMatchingBrace(0, 0, &a, &b), E_FAIL);  // no brace there
  EXPECT_EQ(engine->GetBraceSpans(0, 0, spans), E_FAIL);
  EXPECT_EQ(engine->SetIndentSizes(4, 0), E_INVALIDARG);
}

TEST_F(StyleEngineTest, StylesAndStatesOfTheBuffer) {
  Attach(u"class A:\n    \"\"\"Doc\n    \"\"\"\n\n    def f(self): return 'x");
  // "class" is five 5s, the space is 0, the class name is 8 and the colon is "a". In the def line
  // below, the function name gets 9 instead.
  EXPECT_EQ(Codes(engine.Get(), 0), "5555508a");
  EXPECT_EQ(Codes(engine.Get(), 1), "0000777777");
  EXPECT_EQ(Codes(engine.Get(), 3), "");
  EXPECT_EQ(Codes(engine.Get(), 4), "000055509abbbbaa05555550dd");
  LONG state = -1;
  EXPECT_EQ(engine->GetLineState(1, &state), S_OK);
  EXPECT_EQ(state, 7);
  EXPECT_EQ(engine->GetLineState(2, &state), S_OK);
  EXPECT_EQ(state, 0);
  const BYTE* styles = nullptr;
  LONG count = -1;
  EXPECT_EQ(engine->GetLineStyles(3, 0, &styles, &count), S_OK);
  EXPECT_NE(styles, nullptr);  // an empty line still gets a valid pointer
  EXPECT_EQ(count, 0);
}

TEST_F(StyleEngineTest, EditsReportedByTheBufferRestyle) {
  Attach(u"a = 1\nb = 2\nc = 3");
  TextSpan changed{};
  ASSERT_EQ(buffer->ReplaceLines(0, 4, 0, 4, u"'''", 3, &changed), S_OK);
  TextLineChange change{0, 4, 0, 4, changed.iEndLine, changed.iEndIndex};
  ASSERT_EQ(engine->NotifyTextChange(&change), S_OK);
  EXPECT_EQ(Codes(engine.Get(), 0), "b0a06666");
  EXPECT_EQ(Codes(engine.Get(), 2), "66666");
  LONG state = 0;
  engine->GetLineState(2, &state);
  EXPECT_EQ(state, 6);

  // A record that does not fit the buffer makes the engine restyle it all.
  ASSERT_EQ(buffer->ReplaceLines(2, 5, 2, 5, u"\n'''", 4, nullptr), S_OK);
  // This record claims that nothing changed at the top, while the buffer has in fact grown from
  // three lines to four.
  TextLineChange wrong{0, 0, 0, 0, 0, 0};
  ASSERT_EQ(engine->NotifyTextChange(&wrong), S_OK);
  EXPECT_EQ(Codes(engine.Get(), 3), "666");
  engine->GetLineState(3, &state);
  EXPECT_EQ(state, 0);
}

TEST_F(StyleEngineTest, IndentOutlineAndBraces) {
  Attach(u"def f(a,\n      b):\n\tif a:\n\t\treturn [a,\n\t\t        b]\n");
  ASSERT_EQ(engine->SetIndentSizes(4, 8), S_OK);
  LONG width = -1, leading = -1;
  EXPECT_EQ(engine->GetLineIndent(2, &width, &leading), S_OK);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(leading, 1);
  // Counted from the def at column 0, not from the continuation line at column 6, so the body goes
  // to 4. After the "if" at 8 it goes to 12.
  EXPECT_EQ(engine->GetNextLineIndent(1, 4, &width), S_OK);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(engine->GetNextLineIndent(2, 4, &width), S_OK);
  EXPECT_EQ(width, 12);
  EXPECT_EQ(engine->GetNextLineIndent(3, 4, &width), S_OK);
  // Two tabs make 16, and "return [" adds 8.
  EXPECT_EQ(width, 24);  // under the first item after "["
  EXPECT_EQ(engine->GetNextLineIndent(4, 4, &width), S_OK);
  EXPECT_EQ(width, 12);  // after return: one level out

  TextSpan span{};
  EXPECT_EQ(engine->GetOutlineRegion(0, &span), S_OK);
  EXPECT_EQ(span.iStartLine, 0);
  // The region runs from the end of the header's first line, 8 characters in, to the end of the
  // last body line. Indexes count characters, not columns: two tabs, eight spaces and "b]" make
  // 12. The empty last line is left out.
  EXPECT_EQ(span.iStartIndex, 8);
  EXPECT_EQ(span.iEndLine, 4);
  EXPECT_EQ(span.iEndIndex, 12);
  EXPECT_EQ(engine->GetOutlineRegion(1, &span), S_FALSE);
  EXPECT_EQ(span.iEndLine, 0);

  LONG line = -1, column = -1;
  EXPECT_EQ(engine->FindMatchingBrace(4, 11, &line, &column), S_OK);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 9);
  EXPECT_EQ(engine->FindMatchingBrace(1, 8, &line, &column), S_OK);  // the def's colon
  EXPECT_EQ(line, 0);
  EXPECT_EQ(column, 0);
  TextSpan spans[2];
  EXPECT_EQ(engine->GetBraceSpans(0, 5, spans), S_OK);
  EXPECT_EQ(spans[0].iStartIndex, 5);
  EXPECT_EQ(spans[1].iStartLine, 1);
  EXPECT_EQ(spans[1].iStartIndex, 7);
  EXPECT_EQ(spans[1].iEndIndex, 8);
}

// Outline regions are answered from a table of the whole buffer; edits that
// keep the line count and a new tab size must still change the answers.
TEST_F(StyleEngineTest, OutlineFollowsEditsAndTabSize) {
  Attach(u"if a:\n    b\nc\n\tif d:\n      e\n");
  // Gives -1 when the line starts no region, which no real end line can equal.
  auto regionEnd = [&](LONG line) {
    TextSpan span{};
    return engine->GetOutlineRegion(line, &span) == S_OK ? span.iEndLine : -1;
  };
  EXPECT_EQ(regionEnd(0), 1);
  EXPECT_EQ(regionEnd(3), 4);  // a tab is 4 columns: "e" at 6 is deeper

  TextSpan changed{};
  // Moves "c" from column 0 to 2, deeper than the "if" at 0, without adding a line, so an
  // unchanged line count must not be taken to mean that the table still holds.
  ASSERT_EQ(buffer->ReplaceLines(2, 0, 2, 0, u"  ", 2, &changed), S_OK);
  TextLineChange change{2, 0, 2, 0, changed.iEndLine, changed.iEndIndex};
  ASSERT_EQ(engine->NotifyTextChange(&change), S_OK);
  EXPECT_EQ(regionEnd(0), 4);  // "  c" and what follows are in the body now

  ASSERT_EQ(engine->SetIndentSizes(4, 8), S_OK);
  EXPECT_EQ(regionEnd(3), -1);  // a tab is 8 columns: "e" at 6 is not deeper
  EXPECT_EQ(regionEnd(0), 4);
}

// An event sink that tells the engine of every change, as the buffer's
// monitor does in the editor.
class Forwarder final : public kx::com::Object<IVsTextLinesEvents> {
 public:
  // Holds a plain pointer without a reference, so the engine must outlive the sink's use; in the
  // test below the fixture owns it.
  explicit Forwarder(IStyleEngine* engine) : engine_(engine) {}
  void OnChangeLineText(const TextLineChange* change, BOOL) override {
    EXPECT_EQ(engine_->NotifyTextChange(change), S_OK);
  }
  void OnChangeLineAttributes(LONG, LONG) override {}

 private:
  IStyleEngine* engine_;
};

// Checks incremental restyling against a full one: after 200 edits reported through the sink, the
// engine must agree on every line with one that has only seen the final text. The fixed seed makes
// a failure repeatable.
TEST_F(StyleEngineTest, RandomBufferEditsMatchAFreshEngine) {
  std::ifstream in("/usr/lib/python3.11/textwrap.py", std::ios::binary);
  if (!in) GTEST_SKIP() << "no standard library sources on this machine";
  std::stringstream ss;
  ss << in.rdbuf();
  std::string source = ss.str();
  // Each byte becomes one UTF-16 unit without decoding, which is right for ASCII text; both
  // engines read the same buffer in any case.
  Attach(std::u16string(source.begin(), source.end()));
  auto forwarder = kx::com::Make<Forwarder>(engine.Get());
  DWORD cookie = buffer->Advise(forwarder.Get());

  // Apart from "x", the pieces are those that can change how later text is read: quotes, a
  // backslash, a comment sign and line ends.
  const std::u16string_view pieces[] = {u"'''", u"\"", u"\\", u"#", u"\r\n", u"\n", u"x", u"\"\"\""};
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    LONG lines = 0;
    buffer->GetLineCount(&lines);
    LONG l1 = std::uniform_int_distribution<LONG>(0, lines - 1)(rng);
    LONG l2 = std::min<LONG>(lines - 1, l1 + std::uniform_int_distribution<LONG>(0, 2)(rng));
    LONG len1 = 0, len2 = 0;
    buffer->GetLengthOfLine(l1, &len1);
    buffer->GetLengthOfLine(l2, &len2);
    LONG c1 = std::uniform_int_distribution<LONG>(0, len1)(rng);
    LONG c2 = std::uniform_int_distribution<LONG>(0, len2)(rng);
    // Columns need ordering only within one line: 7 and 3 become 3 and 7. On different lines the
    // end may have the smaller column.
    if (l1 == l2 && c2 < c1) std::swap(c1, c2);
    std::u16string insert(pieces[std::uniform_int_distribution<std::size_t>(0, 7)(rng)]);
    ASSERT_EQ(buffer->ReplaceLines(l1, c1, l2, c2, insert.data(), insert.size(), nullptr), S_OK);
  }
  buffer->Unadvise(cookie);

  ComPtr<IStyleEngine> fresh = CreateEngine();
  ASSERT_EQ(fresh->AttachBuffer(buffer.Get()), S_OK);
  LONG lines = 0;
  buffer->GetLineCount(&lines);
  for (LONG l = 0; l < lines; ++l) {
    ASSERT_EQ(Codes(engine.Get(), l), Codes(fresh.Get(), l)) << "line " << l;
    LONG a = -1, b = -2;
    engine->GetLineState(l, &a);
    fresh->GetLineState(l, &b);
    ASSERT_EQ(a, b) << "line " << l;
    TextSpan x{}, y{};
    ASSERT_EQ(engine->GetOutlineRegion(l, &x), fresh->GetOutlineRegion(l, &y)) << "line " << l;
    ASSERT_EQ(std::tie(x.iStartLine, x.iStartIndex, x.iEndLine, x.iEndIndex),
              std::tie(y.iStartLine, y.iStartIndex, y.iEndLine, y.iEndIndex))
        << "line " << l;
  }
}

TEST(StyleEngineModule, UnloadAndUnregister) {
  kxtest::RegisterStyleComponent();
  ComPtr<IStyleEngine> engine = CreateEngine();
  ASSERT_TRUE(engine);
  // A live engine keeps the module in use; once its last reference is gone, the module may be
  // unloaded.
  EXPECT_EQ(kxtest::CallStyleEntry("DllCanUnloadNow"), S_FALSE);
  engine.Reset();
  EXPECT_EQ(kxtest::CallStyleEntry("DllCanUnloadNow"), S_OK);

  ComPtr<IClassFactory> factory;
  auto getClass = reinterpret_cast<DllGetClassObjectFn>(dlsym(kxtest::StyleLibrary(), "DllGetClassObject"));
  ASSERT_NE(getClass, nullptr);
  EXPECT_EQ(getClass(CLSID_StyleEngine, kx::com::IidOf<IClassFactory>(), factory.PutVoid()), S_OK);
  // Aggregation needs a non-null outer object, and the factory itself serves as one. The call must
  // be refused before any object is made.
  ComPtr<IUnknown> outer = factory;
  IUnknown* obj = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, reinterpret_cast<void**>(&obj)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(getClass(IID_IUnknown, kx::com::IidOf<IClassFactory>(), factory.PutVoid()),
            CLASS_E_CLASSNOTAVAILABLE);

  // The library stays loaded in this process, so the failure below shows that activation goes by
  // the registration. Fixture tests register again in SetUp.
  ASSERT_EQ(kxtest::CallStyleEntry("DllUnregisterServer"), S_OK);
  ComPtr<IStyleEngine> gone;
  EXPECT_EQ(kx::com::CreateInstance(CLSID_StyleEngine, gone.Put(), CLSCTX_INPROC_SERVER),
            REGDB_E_CLASSNOTREG);
}

}  // namespace
