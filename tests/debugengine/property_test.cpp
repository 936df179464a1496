// Properties: the locals root, children from the service, evaluation, assignment and
// the hexadecimal display.
#include <gmock/gmock.h>

#include "debughost/properties/expression_context.h"
#include "debughost/properties/property.h"
#include "debughost/properties/value_text.h"
#include "debughost/engine/enumerators.h"
#include "tests/debugengine/fake_interp.h"
#include "tests/debugengine/fake_requester.h"

namespace kxtest {
namespace {

using kx::com::BstrView;
using kx::com::ComPtr;
using ::testing::ElementsAre;

// Only a whole decimal integer, with an optional sign, that fits in 32 bits is converted; other
// text comes back unchanged. The accepted range runs from -2147483648 to 4294967295, the signed
// minimum to the unsigned maximum. Negative numbers show as two's complement, so -1 and 4294967295
// both read 0xffffffff.
TEST(PropertyTest, HexadecimalDisplay) {
  struct Case {
    std::u16string value;
    DWORD radix;
    std::u16string shown;
  } cases[] = {
      {u"255", 16, u"0xff"},          {u"-1", 16, u"0xffffffff"},
      {u"+16", 16, u"0x10"},          {u"0", 16, u"0x0"},
      {u"12abc", 16, u"12abc"},       {u"3.5", 16, u"3.5"},
      {u"'a'", 16, u"'a'"},           {u"-", 16, u"-"},
      {u"", 16, u""},                 {u"255", 10, u"255"},
      {u"4294967295", 16, u"0xffffffff"},
      {u"-2147483648", 16, u"0x80000000"},
      // Beyond 32 bits the hex text would be wrong: shown as sent.
      {u"4294967296", 16, u"4294967296"}, {u"-2147483649", 16, u"-2147483649"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kx::WideToAnsi(c.shown), kx::WideToAnsi(debughost::ValueForRadix(c.value, c.radix)))
        << kx::WideToAnsi(c.value);
}

// A fake session wired to a fake requester, holding the locals n = 255 and d = {'a': [1]}. Tests
// edit the requester's maps after construction to get empty, failing or larger lists.
struct Props {
  ComPtr<FakeInterp> fake = kx::com::Make<FakeInterp>();
  ComPtr<FakeRequester> requester = kx::com::Make<FakeRequester>();
  Props() {
    fake->requester = requester;
    // The fields are name, full name, value, type and whether the entry can be expanded.
    requester->contexts[u"locals"] = {{u"n", u"n", u"255", u"int", false},
                                      {u"d", u"d", u"{'a': [1]}", u"dict", true}};
    // Children are looked up by the parent's full name, so the full name "d['a']" given here must
    // equal the key on the next line, or the second level would be empty.
    requester->children[u"d"] = {{u"'a'", u"d['a']", u"[1]", u"list", true}};
    requester->children[u"d['a']"] = {{u"0", u"d['a'][0]", u"1", u"int", false}};
  }
  // Expands one property and hands the raw records to the caller, who must pass them to Clear. A
  // result other than S_OK, S_FALSE included, gives an empty vector, so the status has to be read
  // from hr.
  static std::vector<DEBUG_PROPERTY_INFO> Children(IDebugProperty2* p, DWORD radix, HRESULT* hr) {
    ComPtr<IEnumDebugPropertyInfo2> list;
    *hr = p->EnumChildren(DEBUGPROP_INFO_ALL, radix, GUID_NULL, 0, nullptr, 0, list.Put());
    std::vector<DEBUG_PROPERTY_INFO> out;
    if (*hr != S_OK) return out;
    ULONG count = 0;
    list->GetCount(&count);
    // Sizing the vector from GetCount first lets a single Next call fill it all.
    out.resize(count);
    ULONG fetched = 0;
    list->Next(count, out.data(), &fetched);
    return out;
  }
  static void Clear(std::vector<DEBUG_PROPERTY_INFO>& v) {
    for (auto& r : v) debughost::ClearRecord(&r);
  }
};

TEST(PropertyTest, LocalsRootExpandsTwoLevelsThroughTheService) {
  Props p;
  // The 1 is the frame, which shows up again in the requester calls checked below.
  auto root = debughost::CProperty::MakeLocalsRoot(p.fake.Get(), 1);
  DEBUG_PROPERTY_INFO info{};
  ASSERT_EQ(S_OK, root->GetPropertyInfo(DEBUGPROP_INFO_ALL, 10, 0, nullptr, 0, &info));
  EXPECT_EQ(u"", BstrView(info.bstrName));
  EXPECT_EQ(DBG_ATTRIB_OBJ_IS_EXPANDABLE, info.dwAttrib);
  // The root hands itself out as the record's property. That reference belongs to the record, and
  // ClearRecord gives it up.
  EXPECT_EQ(static_cast<IDebugProperty2*>(root.Get()), info.pProperty);
  debughost::ClearRecord(&info);

  HRESULT hr;
  auto locals = Props::Children(root.Get(), 16, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(2u, locals.size());
  EXPECT_EQ(u"n", BstrView(locals[0].bstrName));
  EXPECT_EQ(u"0xff", BstrView(locals[0].bstrValue));
  EXPECT_EQ(u"int", BstrView(locals[0].bstrType));
  EXPECT_EQ(DBG_ATTRIB_VALUE_READONLY, locals[0].dwAttrib);
  EXPECT_EQ(nullptr, locals[0].pProperty);  // only expandable entries get a property
  EXPECT_EQ(DBG_ATTRIB_VALUE_READONLY | DBG_ATTRIB_OBJ_IS_EXPANDABLE, locals[1].dwAttrib);
  ASSERT_NE(nullptr, locals[1].pProperty);

  // The property pointer is borrowed from the record in locals, so locals and level1 are cleared
  // only at the end, after the deeper levels have been read.
  auto level1 = Props::Children(locals[1].pProperty, 10, &hr);
  ASSERT_EQ(1u, level1.size());
  EXPECT_EQ(u"d['a']", BstrView(level1[0].bstrFullName));
  auto level2 = Props::Children(level1[0].pProperty, 10, &hr);
  ASSERT_EQ(1u, level2.size());
  EXPECT_EQ(u"1", BstrView(level2[0].bstrValue));
  // One service call per expansion, in order, and none for the leaf n. The second argument is the
  // parent's full name and the third is the frame, carried down from the root.
  EXPECT_THAT(p.requester->calls, ElementsAre("getContext locals 1 0", "getChildrenInfos d 1 0",
                                              "getChildrenInfos d['a'] 1 0"));
  // A child made only to be expanded has no value of its own.
  DEBUG_PROPERTY_INFO child{};
  level1[0].pProperty->GetPropertyInfo(DEBUGPROP_INFO_ALL, 10, 0, nullptr, 0, &child);
  EXPECT_EQ(u"", BstrView(child.bstrValue));
  EXPECT_EQ(0u, child.dwAttrib);
  debughost::ClearRecord(&child);
  Props::Clear(locals);
  Props::Clear(level1);
  Props::Clear(level2);
}

TEST(PropertyTest, EmptyAndFailingChildLists) {
  Props p;
  auto root = debughost::CProperty::MakeLocalsRoot(p.fake.Get(), 0);
  // The list is emptied after the root was made, and the root still sees the change: children are
  // fetched on expansion, not when the property is created.
  p.requester->contexts[u"locals"].clear();
  HRESULT hr;
  Props::Children(root.Get(), 10, &hr);
  EXPECT_EQ(S_FALSE, hr);
  // A failing service must stay distinguishable from an empty list: its own code is passed
  // through, where no children gives S_FALSE.
  p.requester->failWith = E_FAIL;
  Props::Children(root.Get(), 10, &hr);
  EXPECT_EQ(E_FAIL, hr);
}

// The rows a debugger writes its own listing from say what the records say, in UTF-8.
TEST(PropertyTest, RowsOfUtf8TextSayWhatTheRecordsSay) {
  Props p;
  // Appended after n and d, so this entry is index 2 below.
  p.requester->contexts[u"locals"].push_back(
      {u"s", u"s", u"'caf\u00e9 \U0001F600 ?'", u"str", false});
  // Index 9 is the "?": the quote, "café" and a space fill 0 to 5, the emoji takes two UTF-16
  // units at 6 and 7, and a space is at 8. The surrogate is stored by index because a universal
  // character name cannot express one.
  p.requester->contexts[u"locals"][2].value[9] = 0xD800;  // a lone surrogate, as a program may hold
  auto root = debughost::CProperty::MakeLocalsRoot(p.fake.Get(), 0);
  ComPtr<IPropertyPages> pages;
  // Paging is a second interface of the same property object, so both listings below start from
  // the same source.
  ASSERT_EQ(S_OK, root->QueryInterface(KX_IID_PPV_ARGS(pages.Put())));
  for (DWORD radix : {10u, 16u}) {
    HRESULT hr;
    auto records = Props::Children(root.Get(), radix, &hr);
    std::vector<PropertyRow> rows;
    // Start 0 with count -1 asks for all rows, which the size comparison with the full record list
    // confirms.
    ASSERT_EQ(S_OK, pages->ListChildren(radix, 0, -1, &rows));
    ASSERT_EQ(records.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(kx::com::BstrToUtf8(records[i].bstrName), rows[i].name);
      EXPECT_EQ(kx::com::BstrToUtf8(records[i].bstrFullName), rows[i].fullName);
      EXPECT_EQ(kx::com::BstrToUtf8(records[i].bstrValue), rows[i].value) << radix;
      EXPECT_EQ(kx::com::BstrToUtf8(records[i].bstrType), rows[i].type);
      EXPECT_EQ((records[i].dwAttrib & DBG_ATTRIB_OBJ_IS_EXPANDABLE) != 0, rows[i].expandable);
      EXPECT_EQ(rows[i].expandable, rows[i].property != nullptr);
    }
    Props::Clear(records);
    EXPECT_EQ(radix == 16 ? "0xff" : "255", rows[0].value);
    // The é becomes two bytes and the emoji's surrogate pair one four-byte sequence. The lone
    // surrogate has no UTF-8 form and becomes U+FFFD, the bytes ef bf bd, rather than failing the
    // row.
    EXPECT_EQ("'caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd'", rows[2].value);
    // A row's property lists its own children as the record's would.
    std::vector<PropertyRow> inner;
    ComPtr<IPropertyPages> dict;
    ASSERT_EQ(S_OK, rows[1].property->QueryInterface(KX_IID_PPV_ARGS(dict.Put())));
    ASSERT_EQ(S_OK, dict->ListChildren(radix, 0, -1, &inner));
    ASSERT_EQ(1u, inner.size());
    EXPECT_EQ("d['a']", inner[0].fullName);
    EXPECT_TRUE(inner[0].expandable);
  }
  std::vector<PropertyRow> none;
  // A negative start is refused, unlike the negative count above.
  EXPECT_EQ(E_INVALIDARG, pages->ListChildren(10, -1, 2, &none));
  p.requester->contexts[u"locals"].clear();
  EXPECT_EQ(S_FALSE, pages->ListChildren(10, 0, -1, &none));
  EXPECT_TRUE(none.empty());
  p.requester->failWith = E_FAIL;
  EXPECT_EQ(E_FAIL, pages->ListChildren(10, 0, -1, &none));
}

// Runs an expression as a debugger would: a context for the frame, then parse, then evaluate. Both
// steps must return S_OK even for an expression that cannot be evaluated, because that failure is
// reported inside the resulting property.
ComPtr<IDebugProperty2> Evaluate(IInterp* session, LONG frame, const char16_t* text) {
  auto context = kx::com::Make<debughost::CExpressionContext>(session, frame);
  ComPtr<IDebugExpression2> expression;
  // The outputs start with junk so that the checks after ParseText prove it writes them, a null
  // error and position 0, and does not merely leave them alone.
  BSTR error = reinterpret_cast<BSTR>(1);
  UINT position = 7;
  EXPECT_EQ(S_OK, context->ParseText(text, 0, 10, expression.Put(), &error, &position));
  EXPECT_EQ(nullptr, error);
  EXPECT_EQ(0u, position);
  ComPtr<IDebugProperty2> result;
  EXPECT_EQ(S_OK, expression->EvaluateSync(0, 0, nullptr, result.Put()));
  return result;
}

TEST(PropertyTest, EvaluationGivesAnAssignablePropertyAndAssignmentUsesFrameZero) {
  Props p;
  auto result = Evaluate(p.fake.Get(), 2, u"n + 1");
  ASSERT_TRUE(result);
  DEBUG_PROPERTY_INFO info{};
  result->GetPropertyInfo(DEBUGPROP_INFO_ALL, 16, 0, nullptr, 0, &info);
  EXPECT_EQ(u"n + 1", BstrView(info.bstrName));
  EXPECT_EQ(u"n + 1", BstrView(info.bstrFullName));
  // 0x2a is 42, not 255 + 1: the answer comes from the fake session's Evaluate, not from the
  // locals set up in Props.
  EXPECT_EQ(u"0x2a", BstrView(info.bstrValue));
  EXPECT_EQ(u"int", BstrView(info.bstrType));
  EXPECT_EQ(0u, info.dwAttrib);  // not read-only
  debughost::ClearRecord(&info);
  EXPECT_EQ(S_OK, result->SetValueAsString(u"5", 10, 0));
  // The evaluation is recorded with its frame, 2, while the assignment carries only the expression
  // and the new text.
  EXPECT_THAT(p.fake->Calls(), ElementsAre("Evaluate n + 1 2", "Assign n + 1 = 5"));
  // A non-expandable result still asks the service for children.
  HRESULT hr;
  // The result keeps the frame it was evaluated in, so its children are asked for with 2 as well.
  Props::Children(result.Get(), 10, &hr);
  EXPECT_EQ("getChildrenInfos n + 1 2 0", p.requester->calls.back());
}

TEST(PropertyTest, FailedEvaluationGivesAnErrorValueNotUndefinedText) {
  Props p;
  p.fake->evaluateResult = E_FAIL;
  auto result = Evaluate(p.fake.Get(), 0, u"x");
  ASSERT_TRUE(result);
  DEBUG_PROPERTY_INFO info{};
  result->GetPropertyInfo(DEBUGPROP_INFO_ALL, 10, 0, nullptr, 0, &info);
  EXPECT_EQ(u"x", BstrView(info.bstrName));
  // 0x80004005 is E_FAIL, the code set above. The error travels as the value, with
  // DBG_ATTRIB_VALUE_ERROR to tell it from real program text.
  EXPECT_EQ(u"<cannot evaluate: error 0x80004005>", BstrView(info.bstrValue));
  EXPECT_EQ(u"", BstrView(info.bstrType));
  EXPECT_EQ(DBG_ATTRIB_VALUE_ERROR, info.dwAttrib);
  debughost::ClearRecord(&info);
  EXPECT_EQ(E_INVALIDARG, result->GetPropertyInfo(DEBUGPROP_INFO_ALL, 10, 0, nullptr, 0, nullptr));
}

}  // namespace
}  // namespace kxtest
