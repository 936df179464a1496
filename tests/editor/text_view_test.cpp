// The view: the editor's own commands at the end of the chain, filters put
// in front of it, the caret and the selection.
#include <gtest/gtest.h>

#include "host/editor/text_manager.h"
#include "host/editor/text_view.h"

namespace {

using kx::com::ComPtr;
using kx::host::TextBuffer;
using kx::host::TextView;

constexpr GUID kLang = kx::com::Guid("ACC710C8-AB81-4757-9F20-F006F96004D7");

// Records what passes and consumes one command.
class Filter final : public kx::com::Object<IOleCommandTarget> {
 public:
  Filter(std::string name, DWORD consumes, std::string* log) : name_(std::move(name)), consumes_(consumes), log_(log) {}
  ComPtr<IOleCommandTarget> next;
  HRESULT QueryStatus(const GUID* g, ULONG n, OLECMD c[], OLECMDTEXT* t) override { return next->QueryStatus(g, n, c, t); }
  HRESULT Exec(const GUID* g, DWORD id, DWORD o, VARIANT* in, VARIANT* out) override {
    *log_ += name_ + std::to_string(id) + ";";
    if (id == consumes_) return S_OK;
    return next->Exec(g, id, o, in, out);
  }

 private:
  std::string name_;
  DWORD consumes_;
  std::string* log_;
};

TEST(TextView, FiltersRunNewestFirstInFrontOfTheEditor) {
  auto buffer = kx::com::Make<TextBuffer>();
  buffer->SetText(u"ab");
  auto view = kx::com::Make<TextView>(buffer.Get(), nullptr, kLang);
  std::string log;
  auto first = kx::com::Make<Filter>("first", ECMD_LEFT, &log);
  auto second = kx::com::Make<Filter>("second", 0, &log);
  ASSERT_EQ(view->AddCommandFilter(first.Get(), first->next.Put()), S_OK);
  ASSERT_EQ(view->AddCommandFilter(second.Get(), second->next.Put()), S_OK);
  view->SetCaretPos(0, 1);
  view->TypeChar(u'x');
  EXPECT_EQ(buffer->Text(), u"axb");
  view->Command(ECMD_LEFT);  // consumed by the first filter: the caret stays
  LONG line, column;
  view->GetCaretPos(&line, &column);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(log, "second1;first1;second7;first7;");
  // An unknown command set reaches the editor, which does not know it.
  EXPECT_EQ(view->Exec(&kLang, 1, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  EXPECT_EQ(view->RemoveCommandFilter(second.Get()), S_OK);
  view->CloseView();
  EXPECT_EQ(view->Command(ECMD_RETURN), E_UNEXPECTED);
}

TEST(TextView, EditorCommandsCaretAndSelection) {
  auto buffer = kx::com::Make<TextBuffer>();
  buffer->SetText(u"    if a:\r\nb");
  auto prefs = kx::com::Make<kx::host::TextManager>();
  LANGPREFERENCES p = kx::host::TextManager::Defaults(kLang);
  p.IndentStyle = vsIndentStyleDefault;
  prefs->SetUserPreferences(nullptr, nullptr, &p, nullptr);
  auto view = kx::com::Make<TextView>(buffer.Get(), prefs.Get(), kLang);
  // Enter keeps the line's break and, in block style, its indentation.
  view->SetCaretPos(0, 9);
  view->Command(ECMD_RETURN);
  EXPECT_EQ(buffer->Text(), u"    if a:\r\n    \r\nb");
  LONG line, column;
  view->GetCaretPos(&line, &column);
  EXPECT_EQ((std::pair{line, column}), (std::pair<LONG, LONG>{1, 4}));
  TextSpan span{};
  EXPECT_EQ(view->GetSelectionSpan(&span), S_FALSE);
  // A selection is reported earlier position first; typing replaces it.
  view->SetSelection(2, 1, 0, 4);
  EXPECT_EQ(view->GetSelectionSpan(&span), S_OK);
  EXPECT_EQ((std::array<LONG, 4>{span.iStartLine, span.iStartIndex, span.iEndLine, span.iEndIndex}),
            (std::array<LONG, 4>{0, 4, 2, 1}));
  view->TypeChar(u'z');
  EXPECT_EQ(buffer->Text(), u"    z");
  // Backspace at a line start joins the lines; arrows cross line ends.
  buffer->SetText(u"ab\ncd");
  view->SetCaretPos(1, 0);
  view->Command(ECMD_BACKSPACE);
  EXPECT_EQ(buffer->Text(), u"abcd");
  buffer->SetText(u"ab\ncd");
  view->SetCaretPos(0, 2);
  view->Command(ECMD_RIGHT);
  view->GetCaretPos(&line, &column);
  EXPECT_EQ((std::pair{line, column}), (std::pair<LONG, LONG>{1, 0}));
  view->Command(ECMD_LEFT);
  view->GetCaretPos(&line, &column);
  EXPECT_EQ((std::pair{line, column}), (std::pair<LONG, LONG>{0, 2}));
  EXPECT_EQ(view->SetCaretPos(5, 0), E_INVALIDARG);
  // Bad preferences are refused.
  p.uTabSize = 0;
  EXPECT_EQ(prefs->SetUserPreferences(nullptr, nullptr, &p, nullptr), E_INVALIDARG);
}

}  // namespace
