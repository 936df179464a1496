// VARIANT copy, clear and conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/variant.h"
#include "platform/com/dispatch.h"
#include "platform/win/codepage.h"
#include "tests/com/com_test_support.h"

namespace {

using kx::com::ComPtr;
using kx::com::Variant;
using kxtest::Probe;

// Counts references to show who owns what: each variant holding the probe accounts for one.
TEST(Variant, CopyIsDeepAndClearReleases) {
  int destroyed = 0;
  auto* probe = new Probe(&destroyed);
  {
    // The constructor takes a reference of its own, bringing the count to 2. Releasing the
    // original one leaves the variant as sole owner.
    Variant obj(static_cast<IUnknown*>(probe));
    probe->Release();  // the variant holds the only reference now
    EXPECT_EQ(probe->Refs(), 1u);
    Variant copy = obj;
    EXPECT_EQ(probe->Refs(), 2u);
    Variant text(u"some text");
    Variant textCopy(text);
    EXPECT_NE(textCopy.bstrVal, text.bstrVal);
    EXPECT_EQ(textCopy.StrView(), u"some text");
    // Copying over a variant frees what it held.
    textCopy = obj;
    EXPECT_EQ(textCopy.vt, VT_UNKNOWN);
    // The holders are now obj, copy and textCopy. Clearing copy brings the count to 2, and the end
    // of the block releases the other two.
    EXPECT_EQ(probe->Refs(), 3u);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(probe->Refs(), 2u);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Variant, ByRefCopiesTheReferenceAndCopyIndTheValue) {
  BSTR target = SysAllocString(u"pointee");
  // The variant stores the address of target, not the string, so target has to outlive every
  // variant copied from ref.
  Variant ref = Variant::ByRef(&target);
  Variant shallow(ref);
  EXPECT_EQ(shallow.vt, VT_BSTR | VT_BYREF);
  EXPECT_EQ(shallow.pbstrVal, &target);
  Variant deep;
  ASSERT_EQ(VariantCopyInd(&deep, &ref), S_OK);
  EXPECT_EQ(deep.vt, VT_BSTR);
  EXPECT_NE(deep.bstrVal, target);
  EXPECT_EQ(deep.StrView(), u"pointee");
  // In place: the reference becomes its own copy of the value.
  ASSERT_EQ(VariantCopyInd(&shallow, &shallow), S_OK);
  EXPECT_EQ(shallow.vt, VT_BSTR);
  EXPECT_EQ(shallow.StrView(), u"pointee");
  ref.Clear();  // frees nothing: the caller still owns target
  EXPECT_EQ(kx::com::BstrView(target), u"pointee");
  SysFreeString(target);

  // A plain VARIANT is used because it has no destructor that would try to clear the invalid type
  // again at the end of the test.
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  Variant dst;
  EXPECT_EQ(VariantCopy(&dst, &bad), DISP_E_BADVARTYPE);
}

// One row of the conversion table: source value, requested type, expected result code and expected
// text.
struct ChangeCase {
  Variant from;
  VARTYPE to;
  HRESULT hr;
  std::u16string text;  // the converted value as text (when hr is S_OK)
};

Variant I4(LONG v) { return Variant(v); }
Variant R8(double v) { return Variant(v); }
// Type tag and union member are set together by hand, since reading the value through a different
// tag would misinterpret it.
Variant Ui8(ULONGLONG v) {
  Variant x;
  x.vt = VT_UI8;
  x.ullVal = v;
  return x;
}
// Taking signed char keeps -5 negative even where plain char is unsigned.
Variant I1(signed char v) {
  Variant x;
  x.vt = VT_I1;
  x.cVal = static_cast<CHAR>(v);
  return x;
}

TEST(Variant, ChangeTypeTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Overflow means the source is a number that does not fit, such as 70000 in VT_I2, whose maximum
  // is 32767. Type mismatch means it cannot be read as the target at all, such as "abc". Halves go
  // to the even neighbour for strings too, so "-3.5" becomes -4. True is -1, all bits set, and so
  // gives 255 in VT_UI1 although 300 overflows there.
  const ChangeCase cases[] = {
      {I4(42), VT_BSTR, S_OK, u"42"},
      {I4(-7), VT_I2, S_OK, u"-7"},
      {I4(70000), VT_I2, DISP_E_OVERFLOW, u""},
      {I4(-1), VT_UI4, DISP_E_OVERFLOW, u""},
      {I4(300), VT_UI1, DISP_E_OVERFLOW, u""},
      {I1(-5), VT_I8, S_OK, u"-5"},
      {R8(2.5), VT_I4, S_OK, u"2"},   // round half to even
      {R8(3.5), VT_I4, S_OK, u"4"},
      {R8(-2.5), VT_I4, S_OK, u"-2"},
      {R8(2.6), VT_I2, S_OK, u"3"},
      {R8(nan), VT_I4, DISP_E_OVERFLOW, u""},
      {R8(1e300), VT_R4, DISP_E_OVERFLOW, u""},
      {R8(1e20), VT_BSTR, S_OK, u"1E+20"},
      {R8(0.1), VT_BSTR, S_OK, u"0.1"},
      {R8(-1.5), VT_BSTR, S_OK, u"-1.5"},
      {R8(1e19), VT_I8, DISP_E_OVERFLOW, u""},
      {Ui8(18446744073709551615ull), VT_BSTR, S_OK, u"18446744073709551615"},
      {Ui8(18446744073709551615ull), VT_I8, DISP_E_OVERFLOW, u""},
      {Variant(true), VT_I2, S_OK, u"-1"},
      {Variant(true), VT_BSTR, S_OK, u"True"},
      {Variant(false), VT_R8, S_OK, u"0"},
      {Variant(true), VT_UI1, S_OK, u"255"},
      {I4(5), VT_BOOL, S_OK, u"True"},
      {Variant(u" 12 "), VT_I4, S_OK, u"12"},
      {Variant(u"-3.5"), VT_I4, S_OK, u"-4"},
      {Variant(u"1e3"), VT_R8, S_OK, u"1000"},
      {Variant(u"+8"), VT_UI2, S_OK, u"8"},
      {Variant(u"&H1F"), VT_I4, S_OK, u"31"},
      {Variant(u"9223372036854775807"), VT_I8, S_OK, u"9223372036854775807"},
      {Variant(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, u""},
      {Variant(u""), VT_I4, DISP_E_TYPEMISMATCH, u""},
      {Variant(u"12abc"), VT_R8, DISP_E_TYPEMISMATCH, u""},
      {Variant(u"FALSE"), VT_BOOL, S_OK, u"False"},
      {Variant(u"true"), VT_BOOL, S_OK, u"True"},
      {Variant(u"0"), VT_BOOL, S_OK, u"False"},
      {Variant(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, u""},
      {Variant(u"99999"), VT_I2, DISP_E_OVERFLOW, u""},
      {Variant(), VT_I4, S_OK, u"0"},
      {Variant(), VT_BSTR, S_OK, u""},
      {Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, u""},
      {Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH, u""},
      {Variant::Error(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, u""},
      {I4(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH, u""},
      {I4(1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from vt " << c.from.vt << " to " << c.to << " expect "
                                    << win::Utf16ToUtf8(c.text));
    // A fresh variant for each row starts as VT_EMPTY, which is what the failure branch relies on.
    Variant out;
    HRESULT hr = VariantChangeType(&out, &c.from, 0, c.to);
    EXPECT_EQ(hr, c.hr);
    // Text is compared only if success was both expected and reached, so a wrong result code is
    // not followed by a misleading text mismatch.
    if (SUCCEEDED(hr) && SUCCEEDED(c.hr)) {
      EXPECT_EQ(out.vt, c.to);
      // Comparing as text lets one column of the table serve numbers, booleans and strings alike.
      EXPECT_EQ(kx::com::VariantToString(out), c.text);
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY);  // a failed conversion leaves the destination alone
    }
  }
}

TEST(Variant, ChangeTypeInPlaceAndThroughReferences) {
  Variant v(u"123");
  // Source and destination are the same variant here, so the string has to be parsed before it is
  // freed.
  ASSERT_EQ(v.ChangeType(VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 123);
  ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
  EXPECT_EQ(v.StrView(), u"123");

  SHORT s = 9;
  Variant ref = Variant::ByRef(&s);
  Variant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
  // The reference is followed first, so the SHORT 9 is what gets converted.
  EXPECT_EQ(out.dblVal, 9.0);
  Variant inner(u"77");
  // This one takes two steps: from the reference to the inner variant, then from its string "77"
  // to the number.
  Variant varRef = Variant::ByRef(static_cast<VARIANT*>(&inner));
  ASSERT_EQ(VariantChangeType(&out, &varRef, 0, VT_I2), S_OK);
  EXPECT_EQ(out.iVal, 77);
  // A failed in-place conversion keeps the value.
  Variant keep(u"not a number");
  // The old string may be given up only once the new value is known to be good.
  EXPECT_EQ(keep.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(keep.StrView(), u"not a number");
}

// Shows the two ways an object converts: to a simple type by reading its default property, to an
// interface type by asking the object for it.
TEST(Variant, ObjectConvertsThroughItsValueProperty) {
  ComPtr<IWidget> w = kxtest::NewWidget();
  ASSERT_TRUE(w);
  ComPtr<IDispatch> d = w.As<IDispatch>();
  // Count is the widget's DISPID_VALUE.
  ASSERT_EQ(w->put_Count(41), S_OK);
  Variant obj(d.Get());
  Variant out;
  ASSERT_EQ(VariantChangeType(&out, &obj, 0, VT_BSTR), S_OK);
  EXPECT_EQ(out.StrView(), u"41");
  // The flag forbids reading the default property. That leaves an object with no path to a number,
  // although 41 would fit.
  EXPECT_EQ(VariantChangeType(&out, &obj, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  // A plain IUnknown has no value property at all.
  Variant probe(static_cast<IUnknown*>(kx::com::Make<Probe>().Get()));
  EXPECT_EQ(VariantChangeType(&out, &probe, 0, VT_I4), DISP_E_TYPEMISMATCH);
  // Interface conversions go through QueryInterface.
  ASSERT_EQ(VariantChangeType(&out, &obj, 0, VT_UNKNOWN), S_OK);
  ComPtr<IUnknown> identity;
  w->QueryInterface(IID_IUnknown, identity.PutVoid());
  // COM requires every query for IID_IUnknown on one object to return the same pointer, which
  // makes this comparison valid. Pointers to other interfaces may differ from it.
  EXPECT_EQ(out.punkVal, identity.Get());
  Variant back;
  ASSERT_EQ(VariantChangeType(&back, &out, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(back.pdispVal, d.Get());
}

}  // namespace
