// Pending and bound breakpoints, their resolution, and what they ask of the session.
#include <gmock/gmock.h>

#include "debughost/breakpoints/pending_breakpoint.h"
#include "tests/debugengine/fake_interp.h"
#include "tests/debugengine/test_debugger.h"

namespace kxtest {
namespace {

using ::testing::ElementsAre;

// Joins real pending breakpoints to a fake session and a recording callback, with no engine
// between them. Tests read the session's calls from the fake and the sent events from the
// callback.
struct Breakpoints {
  ComPtr<FakeInterp> fake = kx::com::Make<FakeInterp>();
  ComPtr<TestEventCallback> debugger = kx::com::Make<TestEventCallback>();

  // The test stands in for the engine, so it ends the breakpoints as the engine does
  // when the program ends.
  std::vector<ComPtr<debughost::CPendingBreakpoint>> made;

  // The session ends first, then each pending breakpoint made here is closed. The vector holds its
  // own references, so a breakpoint whose test variable is already gone is still closed.
  ~Breakpoints() {
    fake->EndSession();
    for (auto& pending : made) pending->Close();
  }

  ComPtr<IDebugPendingBreakpoint2> Make(std::u16string file, DWORD line,
                                        BP_LOCATION_TYPE type = BPLT_CODE_FILE_LINE) {
    auto request = kx::com::Make<TestBreakpointRequest>(std::move(file), line, type);
    made.push_back(kx::com::Make<debughost::CPendingBreakpoint>(request.Get(), debugger.Get(),
                                                                nullptr, fake.Get()));
    return made.back();
  }
  // Gives the first bound breakpoint, or null when there is none. The comparison is with S_OK
  // itself, because an empty answer is S_FALSE, which COM counts as success and which leaves no
  // list to read.
  static ComPtr<IDebugBoundBreakpoint2> BoundOf(IDebugPendingBreakpoint2* pending) {
    ComPtr<IEnumDebugBoundBreakpoints2> list;
    ComPtr<IDebugBoundBreakpoint2> bound;
    if (pending->EnumBoundBreakpoints(list.Put()) == S_OK) list->Next(1, bound.Put(), nullptr);
    return bound;
  }
  static BP_STATE State(IDebugBoundBreakpoint2* bound) {
    BP_STATE state = BPS_NONE;
    // If GetState fails without writing, the caller sees BPS_NONE, which equals neither of the
    // states the tests expect.
    bound->GetState(&state);
    return state;
  }
};

TEST(BreakpointTest, OnlyFileLineRequestsBind) {
  Breakpoints b;
  auto pending = b.Make(u"/w/a.py", 3, BPLT_CODE_FUNC_OFFSET);
  // A request of another location type is refused before it has any effect: no call reaches the
  // session, no event is sent and nothing is listed as bound.
  EXPECT_EQ(E_NOTIMPL, pending->Bind());
  EXPECT_TRUE(b.fake->Calls().empty());
  EXPECT_TRUE(b.debugger->Events().empty());
  ComPtr<IEnumDebugBoundBreakpoints2> list;
  EXPECT_EQ(S_FALSE, pending->EnumBoundBreakpoints(list.Put()));
  EXPECT_FALSE(list);
}

TEST(BreakpointTest, BindSendsTheBoundEventAndRegistersTheLine) {
  Breakpoints b;
  auto pending = b.Make(u"/w/App.py", 9);
  ComPtr<IEnumDebugBoundBreakpoints2> none;
  // Before Bind the pending breakpoint exists but lists nothing, so the entry found later must
  // come from Bind.
  EXPECT_EQ(S_FALSE, pending->EnumBoundBreakpoints(none.Put()));
  ASSERT_EQ(S_OK, pending->Bind());
  EXPECT_THAT(b.fake->Calls(), ElementsAre("Add /w/App.py 9"));

  auto events = b.debugger->Events();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("BreakpointBound", events[0].name);
  EXPECT_EQ(0u, events[0].attributes);
  // The bound event is sent without a program or a thread, so a receiver has to find the
  // breakpoint through the event object itself.
  EXPECT_FALSE(events[0].hasProgram);
  EXPECT_FALSE(events[0].hasThread);
  ComPtr<IDebugBreakpointBoundEvent2> bound;
  ASSERT_EQ(S_OK, events[0].event->QueryInterface(KX_IID_PPV_ARGS(bound.Put())));
  ComPtr<IDebugPendingBreakpoint2> named;
  bound->GetPendingBreakpoint(named.Put());
  // The event must name this very object, not an equal copy, since the debugger matches
  // breakpoints by it.
  EXPECT_EQ(pending.Get(), named.Get());
  ComPtr<IEnumDebugBoundBreakpoints2> list;
  ASSERT_EQ(S_OK, bound->EnumBoundBreakpoints(list.Put()));
  ULONG count = 0;
  list->GetCount(&count);
  EXPECT_EQ(1u, count);

  auto bp = Breakpoints::BoundOf(pending.Get());
  ASSERT_TRUE(bp);
  EXPECT_EQ(BPS_ENABLED, Breakpoints::State(bp.Get()));
  ComPtr<IDebugPendingBreakpoint2> back;
  bp->GetPendingBreakpoint(back.Put());
  EXPECT_EQ(pending.Get(), back.Get());
  // The null pointer is harmless here because the answer is E_NOTIMPL and no count is written.
  EXPECT_EQ(E_NOTIMPL, bp->GetHitCount(nullptr));
  EXPECT_EQ(S_OK, bp->Delete());
  EXPECT_EQ(BPS_ENABLED, Breakpoints::State(bp.Get()));  // removal goes through the pending one
}

TEST(BreakpointTest, ResolutionIsACodeContextAtTheLine) {
  Breakpoints b;
  auto pending = b.Make(u"/w/App.py", 9);
  ASSERT_EQ(S_OK, pending->Bind());
  ComPtr<IDebugBreakpointResolution2> resolution;
  ASSERT_EQ(S_OK, Breakpoints::BoundOf(pending.Get())->GetBreakpointResolution(resolution.Put()));
  // 77 is a marker: S_FALSE has to leave the caller's variable as it was.
  BP_TYPE type = BP_TYPE(77);
  EXPECT_EQ(S_FALSE, resolution->GetBreakpointType(&type));
  EXPECT_EQ(77u, static_cast<DWORD>(type));

  BP_RESOLUTION_INFO info{};
  // Program and thread are the fields this resolution cannot give. Asked for these alone, it fails
  // and reports no field as filled.
  EXPECT_EQ(E_NOTIMPL, resolution->GetResolutionInfo(BPRESI_PROGRAM | BPRESI_THREAD, &info));
  EXPECT_EQ(0u, info.dwFields);
  // Asked for all fields, the call succeeds but fills the location only. A caller must therefore
  // look at dwFields and not take S_OK to mean that everything it asked for is there.
  ASSERT_EQ(S_OK, resolution->GetResolutionInfo(BPRESI_ALLFIELDS, &info));
  EXPECT_EQ(static_cast<DWORD>(BPRESI_BPRESLOCATION), info.dwFields);
  EXPECT_EQ(BPT_CODE, info.bpResLocation.bpType);
  EXPECT_EQ(nullptr, info.pProgram);
  ComPtr<IDebugCodeContext2> code;
  // The structure carries a raw pointer with a reference that now belongs to the caller. Attach
  // takes it over without adding another, so the ComPtr releases it once.
  code.Attach(info.bpResLocation.bpResLocation.bpresCode.pCodeContext);
  ComPtr<IDebugDocumentContext2> doc;
  ASSERT_EQ(S_OK, code->GetDocumentContext(doc.Put()));
  kx::com::Bstr name, language;
  doc->GetName(GN_URL, name.Put());
  EXPECT_EQ(u"/w/App.py", name.View());
  TEXT_POSITION begin{}, end{};
  doc->GetStatementRange(&begin, &end);
  EXPECT_EQ(9u, begin.dwLine);
  // The statement range begins and ends on the same line, 9, because a breakpoint knows a line and
  // not the extent of a statement.
  EXPECT_EQ(9u, end.dwLine);
  GUID lang{};
  EXPECT_EQ(S_OK, code->GetLanguageInfo(language.Put(), &lang));
  EXPECT_EQ(u"Kestrix", language.View());
  EXPECT_EQ(GUID_NULL, lang);
}

TEST(BreakpointTest, RefusedRegistrationStillBindsButShowsDisabled) {
  Breakpoints b;
  b.fake->refuseBreakpoints = true;
  auto pending = b.Make(u"/w/a.py", 1);
  // The session's refusal does not fail Bind. It shows only in the state of the bound breakpoint,
  // which is there all the same.
  EXPECT_EQ(S_OK, pending->Bind());
  EXPECT_EQ(BPS_DISABLED, Breakpoints::State(Breakpoints::BoundOf(pending.Get()).Get()));
}

TEST(BreakpointTest, EnableAndDeleteMoveTheLineOutAndIn) {
  Breakpoints b;
  auto pending = b.Make(u"/w/a.py", 4);
  ASSERT_EQ(S_OK, pending->Bind());
  auto bound = Breakpoints::BoundOf(pending.Get());
  // Enabling is done by registration: Bind adds the line, Enable(FALSE) removes it, Enable(TRUE)
  // adds it again and Delete removes it for good. That gives the four calls checked below, in this
  // order.
  EXPECT_EQ(S_OK, pending->Enable(FALSE));
  EXPECT_EQ(BPS_DISABLED, Breakpoints::State(bound.Get()));
  EXPECT_EQ(S_OK, pending->Enable(TRUE));
  EXPECT_EQ(BPS_ENABLED, Breakpoints::State(bound.Get()));
  EXPECT_EQ(S_OK, pending->Delete());
  EXPECT_THAT(b.fake->Calls(),
              ElementsAre("Add /w/a.py 4", "Remove /w/a.py 4", "Add /w/a.py 4", "Remove /w/a.py 4"));
  ComPtr<IEnumDebugBoundBreakpoints2> list;
  EXPECT_EQ(S_FALSE, pending->EnumBoundBreakpoints(list.Put()));
}

TEST(BreakpointTest, DeletingOneOfTwoOnTheSameLineRemovesBothRecords) {
  Breakpoints b;
  auto first = b.Make(u"/w/a.py", 2);
  auto second = b.Make(u"/w/a.py", 2);
  ASSERT_EQ(S_OK, first->Bind());
  ASSERT_EQ(S_OK, second->Bind());
  // Equal file and line are not merged: each Bind leaves its own record in the session.
  EXPECT_EQ(2u, b.fake->records.size());
  // Removal goes by file and line, so one Delete takes both records.
  EXPECT_EQ(S_OK, first->Delete());
  EXPECT_TRUE(b.fake->records.empty());
  // The other still believes it is bound.
  auto other = Breakpoints::BoundOf(second.Get());
  ASSERT_TRUE(other);
  // Nothing was called on the second breakpoint, yet it now reads as disabled: the state follows
  // the session's records, not the breakpoint's own history.
  EXPECT_EQ(BPS_DISABLED, Breakpoints::State(other.Get()));
}

}  // namespace
}  // namespace kxtest
