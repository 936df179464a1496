// Help keywords: the words at the caret or in the selection, by their styles.
#include <gtest/gtest.h>

#include "host/editor/user_context.h"
#include "platform/win/codepage.h"
#include "tests/langsvc/editor_fixture.h"

namespace {

using kxtest::EditorFixture;

// Collects the help words for a span and checks on the way that the three fixed attributes come
// first and in order.
class HelpKeywordsTest : public EditorFixture {
 protected:
  // The F1 words added after the fixed topics.
  std::vector<std::string> Words(const std::u16string& text, TextSpan span) {
    // All cases of a test share one service and one user context, so words left over from the case
    // before would show up in the result.
    Open(text);
    kx::com::ComPtr<IVsUserContext> uc;
    EXPECT_EQ(service_->GetUserContext(uc.Put()), S_OK);
    EXPECT_EQ(service_->UpdateLanguageContext(0, buffer_.Get(), &span, uc.Get()), S_OK);
    auto* context = static_cast<kx::host::UserContext*>(uc.Get());
    const auto& a = context->attributes();
    EXPECT_GE(a.size(), 3u);
    // EXPECT does not stop the function, so this return keeps the indexing below within the
    // vector.
    if (a.size() < 3) return {};
    EXPECT_EQ(a[0].usage, VSUC_Usage_Filter);
    EXPECT_EQ(a[0].name + u"=" + a[0].value, u"DevLang=MV.Kestrix");
    EXPECT_EQ(a[1].usage, VSUC_Usage_LookupF1);
    EXPECT_EQ(a[1].value, u"MV.Kestrix.PythonDocumentation");
    EXPECT_EQ(a[2].usage, VSUC_Usage_Lookup);
    EXPECT_EQ(a[2].value, u"MV.Kestrix.Overview");
    std::vector<std::string> words;
    for (std::size_t i = 3; i < a.size(); ++i) {
      EXPECT_EQ(a[i].usage, VSUC_Usage_LookupF1);
      EXPECT_EQ(a[i].name, u"keyword");
      words.push_back(win::Utf16ToUtf8(a[i].value));
    }
    return words;
  }
};

TEST_F(HelpKeywordsTest, WordsAtTheCaretOrInTheSelection) {
  using W = std::vector<std::string>;
  // A span is start line, start column, end line, end column; equal ends mean a caret. On the
  // bracket of "print(x)" the names on both sides count. The selection from 2 to 10 begins inside
  // "alpha" and ends inside "beta", yet both are given whole.
  struct Case {
    const char* name;
    std::u16string text;
    TextSpan span;
    W words;
  } cases[] = {
      {"caret on the ( of print(x)", u"print(x)", {0, 5, 0, 5}, W{"MV.Kestrix.print", "MV.Kestrix.x"}},
      {"caret inside a name", u"value = 1", {0, 2, 0, 2}, W{"MV.Kestrix.value"}},
      {"a keyword and a function name", u"def run(): pass", {0, 1, 0, 1}, W{"MV.Kestrix.def"}},
      {"inside a string", u"x = 'print'", {0, 7, 0, 7}, W{}},
      {"inside a comment", u"x  # print", {0, 7, 0, 7}, W{}},
      {"a selection of two words, each whole", u"alpha + beta", {0, 2, 0, 10},
       W{"MV.Kestrix.alpha", "MV.Kestrix.beta"}},
      {"the same word twice, once, in byte order", u"b = a + b", {0, 0, 0, 9}, W{"MV.Kestrix.a", "MV.Kestrix.b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Words(c.text, c.span), c.words);
  }
}

TEST_F(HelpKeywordsTest, ArgumentsContextAndClose) {
  Open(u"x");
  kx::com::ComPtr<IVsUserContext> a, b;
  ASSERT_EQ(service_->GetUserContext(a.Put()), S_OK);
  ASSERT_EQ(service_->GetUserContext(b.Put()), S_OK);
  // The service hands out one shared context instead of a new one for each call.
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(service_->GetUserContext(nullptr), E_POINTER);
  TextSpan span{0, 0, 0, 0};
  // Each call leaves out one of the buffer, the span and the context, so every one of them is
  // shown to be required.
  EXPECT_EQ(service_->UpdateLanguageContext(0, nullptr, &span, a.Get()), E_INVALIDARG);
  EXPECT_EQ(service_->UpdateLanguageContext(0, buffer_.Get(), nullptr, a.Get()), E_INVALIDARG);
  EXPECT_EQ(service_->UpdateLanguageContext(0, buffer_.Get(), &span, nullptr), E_INVALIDARG);
  // After Close the same valid arguments are refused with E_UNEXPECTED, which sets a closed
  // service apart from a bad argument. TearDown closes the service again, so a second Close has to
  // be harmless.
  service_->Close();
  EXPECT_EQ(service_->UpdateLanguageContext(0, buffer_.Get(), &span, a.Get()), E_UNEXPECTED);
  EXPECT_EQ(service_->GetUserContext(b.Put()), E_UNEXPECTED);
}

}  // namespace
