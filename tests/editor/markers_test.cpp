// Markers and hidden regions follow the buffer's edits.
#include <gtest/gtest.h>

#include "host/editor/text_buffer.h"
#include "host/editor/text_manager.h"

namespace {

using kx::com::ComPtr;

// Counts invalidations, so a test can tell a marker that lost its text (one call) from one that
// only moved (none).
class Client final : public kx::com::Object<IVsTextMarkerClient> {
 public:
  void MarkerInvalidated() override { ++invalidated; }
  // The caller owns the returned string and frees it, as is usual for a BSTR out value.
  HRESULT GetTipText(IUnknown*, BSTR* text) override {
    *text = kx::com::AllocBstr(u"tip");
    return S_OK;
  }
  void OnBufferSave(LPCOLESTR) override {}
  void OnBeforeBufferClose() override {}
  int invalidated = 0;
};

// A failed call is reported but does not stop the test.
std::array<LONG, 4> Span(IVsTextLineMarker* m) {
  TextSpan s{};
  EXPECT_EQ(m->GetCurrentSpan(&s), S_OK);
  return {s.iStartLine, s.iStartIndex, s.iEndLine, s.iEndIndex};
}

TEST(TextMarkers, SpansFollowEditsAndGoWithTheirText) {
  struct Case {
    const char* name;
    LONG l0, c0, l1, c1;
    std::u16string insert;
    std::array<LONG, 4> span;  // of the marker over "bb" in line 1 "a bb c"
    bool invalid;
  } cases[] = {
      {"edit after it", 1, 5, 1, 6, u"zz", {1, 2, 1, 4}, false},
      {"text typed before it on its line", 1, 0, 1, 0, u"xx", {1, 4, 1, 6}, false},
      {"lines inserted above", 0, 0, 0, 0, u"1\n2\n", {3, 2, 3, 4}, false},
      {"its line joined to the one above", 0, 3, 1, 0, u"", {0, 5, 0, 7}, false},
      {"its tail deleted", 1, 3, 1, 6, u"", {1, 2, 1, 3}, false},
      {"its whole text deleted", 1, 1, 1, 5, u"", {1, 1, 1, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = kx::com::Make<kx::host::TextBuffer>();
    buffer->SetText(u"top\na bb c\nend");
    auto client = kx::com::Make<Client>();
    ComPtr<IVsTextLineMarker> marker;
    ASSERT_EQ(buffer->CreateLineMarker(5, 1, 2, 1, 4, client.Get(), marker.Put()), S_OK);
    ASSERT_EQ(buffer->ReplaceLines(c.l0, c.c0, c.l1, c.c1, c.insert.data(), static_cast<LONG>(c.insert.size()), nullptr),
              S_OK);
    LONG count = 0;
    buffer->CountMarkers(&count);
    // The test still holds a reference, so the marker object outlives its place in the buffer: it
    // is no longer counted and its span call fails.
    if (c.invalid) {
      EXPECT_EQ(client->invalidated, 1);
      EXPECT_EQ(count, 0);
      TextSpan s{};
      EXPECT_EQ(marker->GetCurrentSpan(&s), E_UNEXPECTED);
    } else {
      EXPECT_EQ(client->invalidated, 0);
      EXPECT_EQ(count, 1);
      EXPECT_EQ(Span(marker.Get()), c.span);
    }
  }
}

TEST(HiddenRegions, ASessionPerBufferWithRegionsThatFollowEdits) {
  auto manager = kx::com::Make<kx::host::TextManager>();
  auto buffer = kx::com::Make<kx::host::TextBuffer>();
  buffer->SetText(u"def f():\n    pass\ndef g():\n    pass\n");
  ComPtr<IVsHiddenTextSession> session;
  // Asking for a session does not create one: S_FALSE means the buffer has none yet.
  EXPECT_EQ(manager->GetHiddenTextSession(static_cast<IVsTextLines*>(buffer.Get()), session.Put()), S_FALSE);
  ASSERT_EQ(manager->CreateHiddenTextSession(0, static_cast<IVsTextLines*>(buffer.Get()), nullptr, session.Put()), S_OK);
  ComPtr<IVsHiddenTextSession> same;
  ASSERT_EQ(manager->GetHiddenTextSession(static_cast<IVsTextLines*>(buffer.Get()), same.Put()), S_OK);
  EXPECT_EQ(same.Get(), session.Get());

  // The later region is passed first and the client data is 2 then 1, so the enumeration below
  // shows whether order comes from position or from insertion.
  NewHiddenRegion regions[] = {{hrtCollapsible, 0, hrsExpanded, {2, 8, 3, 8}, u"...", 2},
                               {hrtCollapsible, 0, hrsDefault, {0, 8, 1, 8}, u"...", 1}};
  ASSERT_EQ(session->AddHiddenRegions(0, 2, regions, nullptr), S_OK);
  // The ten characters include the line feed, so each region moves down one line: 0-1 becomes 1-2
  // and 2-3 becomes 3-4.
  buffer->ReplaceLines(0, 0, 0, 0, u"import os\n", 10, nullptr);
  ComPtr<IVsEnumHiddenRegions> all;
  ASSERT_EQ(session->EnumHiddenRegions(FHR_ALL_REGIONS, 0, nullptr, all.Put()), S_OK);
  // Three slots for two regions, so that a surplus region would show in the count.
  IVsHiddenRegion* got[3] = {};
  ULONG n = 0;
  all->Next(3, got, &n);
  ASSERT_EQ(n, 2u);
  TextSpan s{};
  got[0]->GetSpan(&s);  // in span order, moved down a line
  EXPECT_EQ((std::array<LONG, 4>{s.iStartLine, s.iStartIndex, s.iEndLine, s.iEndIndex}),
            (std::array<LONG, 4>{1, 8, 2, 8}));
  DWORD data = 0;
  got[1]->GetClientData(&data);
  EXPECT_EQ(data, 2u);
  EXPECT_EQ(got[0]->Remove(), S_OK);
  // Next hands out a reference with each raw pointer, including the region just removed, so each
  // is released by hand.
  for (ULONG i = 0; i < n; ++i) got[i]->Release();
  ComPtr<IVsEnumHiddenRegions> byClient;
  session->EnumHiddenRegions(FHR_BY_CLIENT_DATA, 1, nullptr, byClient.Put());
  // The region with client data 1 was the one removed, so the filtered enumeration is empty.
  EXPECT_EQ(byClient->Next(1, got, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(session->Terminate(), S_OK);
}

}  // namespace
