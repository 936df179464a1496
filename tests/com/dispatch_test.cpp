// IDispatch served from a member table: by name and by DISPID, [out] arguments passed
// by reference, results, exceptions, and binding errors.
#include <gtest/gtest.h>

#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "tests/com/com_test_support.h"

namespace {

using kx::com::ComPtr;
using kx::com::DispatchError;
using kx::com::Variant;
using kxtest::Frame;

// Drives a test widget through IDispatch and checks what a late-bound caller sees: name lookup,
// conversions, out values, properties, errors, records and arrays. SetUp creates a new widget for
// each test, so a changed count does not carry over. Call wraps a raw Invoke and reverses its
// arguments into rgvarg order, which means argErr counts from the last argument. Tests that need
// named arguments build their own DISPPARAMS, and some go through the client helpers GetDispId,
// CallMethod, GetProperty and PutProperty.
class Dispatch : public testing::Test {
 protected:
  void SetUp() override {
    widget_ = kxtest::NewWidget();
    ASSERT_TRUE(widget_);
    disp_ = widget_.As<IDispatch>();
    ASSERT_TRUE(disp_);
  }
  // Raw Invoke with arguments given in declaration order.
  HRESULT Call(DISPID id, WORD flags, std::vector<Variant> args, Variant* result, UINT* argErr = nullptr,
               EXCEPINFO* excep = nullptr) {
    // rgvarg runs last to first, so {10, 3} is passed as {3, 10}. The vector is a by-value copy;
    // out values still reach the caller because by-reference variants carry addresses.
    std::reverse(args.begin(), args.end());
    DISPPARAMS p{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    UINT dummy = 0;
    // Clearing also releases a string, array or interface left in r by an earlier call.
    if (result) result->Clear();  // Invoke treats the result slot as [out]
    return disp_->Invoke(id, IID_NULL, 0, flags, &p, result, excep, argErr ? argErr : &dummy);
  }
  ComPtr<IWidget> widget_;
  ComPtr<IDispatch> disp_;
};

TEST_F(Dispatch, NamesResolveWithoutCase) {
  DISPID id = 0;
  EXPECT_EQ(kx::com::GetDispId(disp_.Get(), u"GREET", &id), S_OK);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(kx::com::GetDispId(disp_.Get(), u"count", &id), S_OK);
  EXPECT_EQ(id, DISPID_VALUE);
  EXPECT_EQ(kx::com::GetDispId(disp_.Get(), u"Nope", &id), DISP_E_UNKNOWNNAME);
  // A failed lookup overwrites the id, so the value found by the previous lookup does not linger.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // LPOLESTR points to writable text, hence local arrays instead of literals.
  OLECHAR m[] = u"Sub", a[] = u"a";
  LPOLESTR names[] = {m, a};
  DISPID ids[2] = {0, 0};
  // The member name resolves but the parameter name does not: the call fails as a whole, yet
  // ids[0] is filled in.
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  // The interface id argument is reserved and must be IID_NULL.
  EXPECT_EQ(disp_->GetIDsOfNames(IID_IUnknown, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatch, ArgumentsArriveInDeclarationOrderAndConvert) {
  Variant r;
  ASSERT_EQ(Call(1, DISPATCH_METHOD, {Variant(LONG(10)), Variant(LONG(3))}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);  // the left-out [out] argument is the result
  EXPECT_EQ(r.lVal, 7);
  // The text becomes 100 and 2.6 rounds to 3, giving 97; truncation would give 98.
  ASSERT_EQ(Call(1, DISPATCH_METHOD, {Variant(u"100"), Variant(2.6)}, &r), S_OK);
  EXPECT_EQ(r.lVal, 97);
  // By reference, into the caller's LONG, and converted into a caller's double.
  LONG diff = 0;
  // 1 - 5 is written through the reference. Since the caller supplied the [out] argument, the
  // result slot stays empty.
  ASSERT_EQ(Call(1, DISPATCH_METHOD, {Variant(LONG(1)), Variant(LONG(5)), Variant::ByRef(&diff)}, &r), S_OK);
  EXPECT_EQ(diff, -4);
  EXPECT_EQ(r.vt, VT_EMPTY);
  double real = 0;
  ASSERT_EQ(Call(1, DISPATCH_METHOD, {Variant(LONG(9)), Variant(LONG(5)), Variant::ByRef(&real)}, nullptr), S_OK);
  EXPECT_EQ(real, 4.0);
  Variant slot(u"old");
  // A by-reference VARIANT takes the value with its own type, so slot changes from a string to
  // VT_I4.
  ASSERT_EQ(Call(1, DISPATCH_METHOD, {Variant(LONG(9)), Variant(LONG(1)), Variant::ByRef(static_cast<VARIANT*>(&slot))},
                 nullptr),
            S_OK);
  EXPECT_EQ(slot.vt, VT_I4);
  EXPECT_EQ(slot.lVal, 8);
}

TEST_F(Dispatch, BindingErrorsNameTheArgument) {
  Variant r;
  UINT argErr = 99;
  EXPECT_EQ(Call(1, DISPATCH_METHOD, {Variant(LONG(1)), Variant(u"two")}, &r, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);  // rgvarg index: the last argument
  EXPECT_EQ(Call(1, DISPATCH_METHOD, {Variant(u"x"), Variant(LONG(2))}, &r, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);
  // Just the trailing [out] argument may be left out; a missing input is a count error, as are
  // four arguments for three parameters.
  EXPECT_EQ(Call(1, DISPATCH_METHOD, {Variant(LONG(1))}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(1, DISPATCH_METHOD, {Variant(LONG(1)), Variant(LONG(1)), Variant(LONG(1)), Variant(LONG(1))}, &r),
            DISP_E_BADPARAMCOUNT);
  // An [out] argument must come by reference.
  EXPECT_EQ(Call(1, DISPATCH_METHOD, {Variant(LONG(1)), Variant(LONG(1)), Variant(LONG(1))}, &r, &argErr),
            DISP_E_TYPEMISMATCH);
  // The faulty argument is the third one declared, which is index 0 after the reversal.
  EXPECT_EQ(argErr, 0u);
  EXPECT_EQ(Call(1234, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(2, DISPATCH_PROPERTYPUT, {Variant(u"x")}, &r), DISP_E_MEMBERNOTFOUND);  // a method, no property
  // Named arguments other than a put's value are not supported.
  Variant arg(LONG(1));
  DISPID named = 5;
  DISPPARAMS p{&arg, &named, 1, 1};
  EXPECT_EQ(disp_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &p, &r, nullptr, nullptr), DISP_E_NONAMEDARGS);
  // Overflow is reported as such.
  EXPECT_EQ(Call(1, DISPATCH_METHOD, {Variant(1e12), Variant(LONG(1))}, &r, &argErr), DISP_E_OVERFLOW);
}

TEST_F(Dispatch, StringsOutByReferenceFreeWhatWasThere) {
  BSTR greeting = SysAllocString(u"previous");  // freed by the call (would leak otherwise)
  ASSERT_EQ(Call(2, DISPATCH_METHOD, {Variant(u"Ann"), Variant::ByRef(&greeting)}, nullptr), S_OK);
  EXPECT_EQ(kx::com::BstrView(greeting), u"Hello, Ann");
  SysFreeString(greeting);
  // A null BSTR argument is an empty string.
  Variant nullText;
  // Set by hand to get a variant typed as a string whose pointer is null, which differs from an
  // empty variant.
  nullText.vt = VT_BSTR;
  nullText.bstrVal = nullptr;
  Variant r;
  ASSERT_EQ(Call(2, DISPATCH_METHOD, {std::move(nullText)}, &r), S_OK);
  EXPECT_EQ(r.StrView(), u"Hello, ");
}

TEST_F(Dispatch, PropertiesGetAndPut) {
  Variant v;
  // The put converts the text "12" to the LONG that the property holds.
  ASSERT_EQ(kx::com::PutProperty(disp_.Get(), u"Count", Variant(u"12")), S_OK);
  ASSERT_EQ(kx::com::GetProperty(disp_.Get(), u"count", &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);
  // The raw form: the value comes as the named DISPID_PROPERTYPUT argument.
  Variant arg(LONG(3));
  DISPID put = DISPID_PROPERTYPUT;
  // The value counts in both totals: one argument, of which one is named.
  DISPPARAMS p{&arg, &put, 1, 1};
  ASSERT_EQ(disp_->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr), S_OK);
  LONG c = 0;
  // Reading through the vtable shows that the put reached the same object.
  widget_->get_Count(&c);
  EXPECT_EQ(c, 3);
}

TEST_F(Dispatch, MemberFailureBecomesAnException) {
  EXCEPINFO e{};
  Variant r;
  // With an EXCEPINFO supplied, Invoke returns DISP_E_EXCEPTION and the member's own HRESULT moves
  // to scode.
  ASSERT_EQ(Call(4, DISPATCH_METHOD, {Variant(u"it broke")}, &r, nullptr, &e), DISP_E_EXCEPTION);
  EXPECT_EQ(e.scode, E_FAIL);
  EXPECT_EQ(kx::com::BstrView(e.bstrSource), u"KxTest.Widget.1");
  EXPECT_EQ(kx::com::BstrView(e.bstrDescription), u"it broke");
  // The strings in the EXCEPINFO belong to the caller and are freed here.
  kx::com::ClearExcepInfo(&e);
  // Without an EXCEPINFO the member's own HRESULT comes back, its error info kept.
  ASSERT_EQ(Call(4, DISPATCH_METHOD, {Variant(u"again")}, &r), E_FAIL);
  // The failure text was left in this thread's error slot, and taking it also empties the slot for
  // the checks that follow.
  auto text = kx::com::TakeErrorText();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->description, u"again");
  // Through the client helper.
  DispatchError err;
  // CallMethod resolves the name, again without regard to case, and gathers the exception details
  // in err.
  EXPECT_EQ(kx::com::CallMethod(disp_.Get(), u"fail", {Variant(u"third")}, nullptr, &err), DISP_E_EXCEPTION);
  EXPECT_EQ(err.scode, E_FAIL);
  EXPECT_EQ(err.description, u"third");
  // A put the member refuses.
  EXPECT_EQ(kx::com::PutProperty(disp_.Get(), u"Count", Variant(LONG(-1)), &err), DISP_E_EXCEPTION);
  EXPECT_EQ(err.scode, E_INVALIDARG);
  EXPECT_EQ(kx::com::CallMethod(disp_.Get(), u"Sub", {Variant(LONG(1)), Variant(u"z")}, nullptr, &err),
            DISP_E_TYPEMISMATCH);
  // The helper reports the position in declaration order: "z" is the second argument, so 1, where
  // a raw Invoke would give 0.
  EXPECT_EQ(err.arg, 1);
}

TEST_F(Dispatch, HintedBooleansAndRecordsByReference) {
  Variant r;
  // The text converts to a Boolean false, and the member returns its negation.
  ASSERT_EQ(Call(5, DISPATCH_METHOD, {Variant(u"false")}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_BOOL);
  EXPECT_EQ(r.boolVal, VARIANT_TRUE);
  VARIANT_BOOL b = VARIANT_TRUE;
  // BoolByRef states the type explicitly because VARIANT_BOOL is an ordinary 16-bit integer that
  // C++ cannot tell from a SHORT.
  ASSERT_EQ(Call(5, DISPATCH_METHOD, {Variant(true), Variant::BoolByRef(&b)}, nullptr), S_OK);
  EXPECT_EQ(b, VARIANT_FALSE);

  ComPtr<IRecordInfo> ri = kxtest::WidgetRecord(kxtest::kFrameGuid);
  ASSERT_TRUE(ri);
  kx::com::Record<Frame> f(ri.Get());
  ASSERT_EQ(Call(6, DISPATCH_METHOD, {Variant(SHORT(2)), Variant::RecordByRef(f.Get(), ri.Get())}, nullptr), S_OK);
  EXPECT_EQ(kx::com::BstrView(f->file), u"file2");
  EXPECT_EQ(f->lineno, 12);
  EXPECT_EQ(kx::com::BstrView(f->data.file), u"sub");
  // A record of the wrong size is refused before the member runs.
  ComPtr<IRecordInfo> sub = kxtest::WidgetRecord(kxtest::kSubFrameGuid);
  kx::com::Record<kxtest::SubFrame> sf(sub.Get());
  EXPECT_EQ(Call(6, DISPATCH_METHOD, {Variant(SHORT(2)), Variant::RecordByRef(sf.Get(), sub.Get())}, nullptr),
            DISP_E_TYPEMISMATCH);
  // A plain LONG cannot stand in for a record passed by reference.
  EXPECT_EQ(Call(6, DISPATCH_METHOD, {Variant(SHORT(2)), Variant(LONG(0))}, nullptr), DISP_E_TYPEMISMATCH);
}

TEST_F(Dispatch, ArraysOutInPlaceOrAsTheResult) {
  // The array starts as five LONGs and comes back as three records, so both element type and size
  // change. The pointer in frames may not be cached across the call.
  SAFEARRAY* frames = SafeArrayCreateVector(VT_I4, 0, 5);  // in/out: the member replaces it
  ASSERT_EQ(Call(7, DISPATCH_METHOD, {Variant(SHORT(3)), Variant::ArrayByRef(&frames, VT_RECORD)}, nullptr), S_OK);
  ASSERT_NE(frames, nullptr);
  // From here owned is responsible for destroying the array; frames is just a borrowed pointer.
  kx::com::SafeArray owned(frames);
  EXPECT_EQ(owned.Count(), 3u);
  VARTYPE vt = 0;
  SafeArrayGetVartype(frames, &vt);
  EXPECT_EQ(vt, VT_RECORD);
  Frame f;
  LONG i = 2;
  // Index 2 is the last of three elements, counted from 0. The element is copied out, so f has
  // strings of its own.
  ASSERT_EQ(SafeArrayGetElement(frames, &i, &f), S_OK);
  EXPECT_EQ(kx::com::BstrView(f.file), u"file2");
  ComPtr<IRecordInfo> ri;
  SafeArrayGetRecordInfo(frames, ri.Put());
  // Frees the strings of the copy; the array's element is not touched.
  ri->RecordClear(&f);

  Variant r;
  ASSERT_EQ(Call(7, DISPATCH_METHOD, {Variant(SHORT(0))}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_ARRAY | VT_RECORD);
  ASSERT_NE(r.parray, nullptr);
  EXPECT_EQ(r.parray->rgsabound[0].cElements, 0u);  // empty, not null

  Variant into;
  // The array can also land in a caller's VARIANT, which then carries both the array and the
  // record type.
  ASSERT_EQ(Call(7, DISPATCH_METHOD, {Variant(SHORT(1)), Variant::ByRef(static_cast<VARIANT*>(&into))}, nullptr),
            S_OK);
  EXPECT_EQ(into.vt, VT_ARRAY | VT_RECORD);
}

TEST_F(Dispatch, VariantAndInterfaceArguments) {
  Variant r;
  // The number is turned into text and the non-null interface gives "+obj".
  ASSERT_EQ(Call(8, DISPATCH_METHOD, {Variant(2.5), Variant(static_cast<IUnknown*>(widget_.Get()))}, &r), S_OK);
  EXPECT_EQ(r.StrView(), u"2.5+obj");
  // An empty variant is accepted for an interface parameter and arrives as null, whereas the LONG
  // below is refused.
  ASSERT_EQ(Call(8, DISPATCH_METHOD, {Variant(u"t"), Variant()}, &r), S_OK);
  EXPECT_EQ(r.StrView(), u"t+null");
  ASSERT_EQ(Call(8, DISPATCH_METHOD, {Variant(LONG(1)), Variant(LONG(5))}, &r), DISP_E_TYPEMISMATCH);
  // A byref VARIANT argument is seen by value.
  Variant inner(LONG(7));
  ASSERT_EQ(Call(8, DISPATCH_METHOD, {Variant::ByRef(static_cast<VARIANT*>(&inner)), Variant()}, &r), S_OK);
  EXPECT_EQ(r.StrView(), u"7+null");
  // An interface comes out as VT_UNKNOWN (VT_DISPATCH for IDispatch-derived ones).
  ASSERT_EQ(Call(9, DISPATCH_METHOD, {}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_UNKNOWN);
  ComPtr<IGadget> g;
  // g takes a reference of its own, so the object outlives r being cleared by the next Call.
  ASSERT_EQ(r.punkVal->QueryInterface(kx::com::IidOf<IGadget>(), g.PutVoid()), S_OK);
  LONG n = 0;
  EXPECT_EQ(g->Ping(&n), S_OK);
  EXPECT_EQ(n, 1);
  IUnknown* out = nullptr;
  ASSERT_EQ(Call(9, DISPATCH_METHOD, {Variant::ByRef(&out)}, nullptr), S_OK);
  ASSERT_NE(out, nullptr);
  // Both calls hand out the same gadget, compared by COM identity.
  EXPECT_TRUE(kx::com::SameObject(out, g.Get()));
  // An interface received by reference arrives with a reference that the caller must release.
  out->Release();
}

}  // namespace
