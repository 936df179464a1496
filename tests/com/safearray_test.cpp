// SAFEARRAY: layout, element ownership (BSTR, VARIANT, records), locks, bounds.
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "tests/com/com_test_support.h"

namespace {

using kx::com::ComPtr;
using kx::com::SafeArray;
using kx::com::Variant;
using kxtest::Bag;
using kxtest::Probe;

// Follows a string through put and get, and checks that each side ends up with its own allocation.
TEST(SafeArray, BstrElementsAreCopiesBothWays) {
  // The arguments are lower bound 5 and count 3, so the valid indexes are 5, 6 and 7.
  SafeArray a(SafeArrayCreateVector(VT_BSTR, 5, 3));
  ASSERT_TRUE(a);
  EXPECT_EQ(a.Get()->cbElements, sizeof(BSTR));
  EXPECT_EQ(a.Get()->fFeatures & FADF_BSTR, FADF_BSTR);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(SafeArrayGetLBound(a.Get(), 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a.Get(), 1, &hi), S_OK);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 7);
  // Dimensions are numbered from 1 and a vector has just one, so asking for the second is an index
  // error.
  EXPECT_EQ(SafeArrayGetLBound(a.Get(), 2, &lo), DISP_E_BADINDEX);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(a.Get(), &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);

  LONG i = 6;
  BSTR in = SysAllocString(u"six");
  // For strings the BSTR itself is passed to SafeArrayPutElement, whereas SafeArrayGetElement
  // takes the address of a BSTR.
  ASSERT_EQ(SafeArrayPutElement(a.Get(), &i, in), S_OK);
  SysFreeString(in);  // the array keeps its own copy
  // The temporary string dies at the end of this statement, which is enough because the array
  // copies it during the call.
  ASSERT_EQ(SafeArrayPutElement(a.Get(), &i, kx::com::Bstr(u"SIX").Get()), S_OK);  // replaces, frees the old
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(a.Get(), &i, &out), S_OK);
  EXPECT_EQ(kx::com::BstrView(out), u"SIX");
  BSTR* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a.Get(), reinterpret_cast<void**>(&data)), S_OK);
  // Raw data counts from 0 whatever the lower bound is: index 6 is data[6 - 5]. Index 5 was never
  // written and is still null.
  EXPECT_NE(data[1], out);
  EXPECT_EQ(data[0], nullptr);
  // SafeArrayAccessData took a lock, and the array could not be destroyed while it is held.
  SafeArrayUnaccessData(a.Get());
  SysFreeString(out);

  // These are the first index below the range and the first one above it.
  LONG bad[] = {4, 8};
  for (LONG b : bad) {
    EXPECT_EQ(SafeArrayPutElement(a.Get(), &b, nullptr), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(a.Get(), &b, &out), DISP_E_BADINDEX);
  }
}

TEST(SafeArray, LockedArrayCannotBeDestroyed) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 2);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  void* data = nullptr;
  // Accessing the data adds a lock to the one from SafeArrayLock, hence the count of 2 and the two
  // separate releases below.
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(psa->cLocks, 2u);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  Variant holder;
  // Setting the fields by hand makes holder the owner of psa. From here on the array is destroyed
  // through VariantClear, not by a direct call after the unlocks.
  holder.vt = VT_ARRAY | VT_I4;
  holder.parray = psa;
  EXPECT_EQ(VariantClear(&holder), DISP_E_ARRAYISLOCKED);
  // A failed clear has to leave the variant untouched, or the only pointer to the array would be
  // lost.
  EXPECT_EQ(holder.parray, psa);  // still held
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  // The count is already 0, and a further unlock is refused instead of wrapping below zero.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  EXPECT_EQ(VariantClear(&holder), S_OK);
}

TEST(SafeArray, EmptyArrayIsAnArray) {
  SafeArray a(SafeArrayCreateVector(VT_VARIANT, 0, 0));
  ASSERT_TRUE(a);
  // Both bounds start at 1 so that an output left unwritten would show. The upper bound is lower +
  // count - 1, here 0 + 0 - 1 = -1.
  LONG lo = 1, hi = 1, i = 0;
  SafeArrayGetLBound(a.Get(), 1, &lo);
  SafeArrayGetUBound(a.Get(), 1, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, -1);
  Variant v;
  EXPECT_EQ(SafeArrayGetElement(a.Get(), &i, &v), DISP_E_BADINDEX);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a.Get(), &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  // Creation refuses what it cannot describe.
  SAFEARRAYBOUND b{1, 0};
  // The bound itself is valid (one element from index 0), so each refusal comes from the type, the
  // dimension count or the absent record info.
  EXPECT_EQ(SafeArrayCreate(VT_RECORD, 1, &b), nullptr);  // needs its record info
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &b), nullptr);
  EXPECT_EQ(SafeArrayCreateVectorEx(VT_RECORD, 0, 1, nullptr), nullptr);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, RecordElementsAreCopiedAndClearedThroughRecordInfo) {
  ComPtr<IRecordInfo> ri = kxtest::WidgetRecord(kxtest::kBagGuid);
  ASSERT_TRUE(ri);
  int destroyed = 0;
  // The reference count is the measure in this test: 1 while only bag holds the probe, 2 once the
  // element holds it too, 3 while out or the array copy exists, 1 after bag is gone, and 0 when
  // the array is destroyed.
  auto* probe = new Probe(&destroyed);
  SAFEARRAY* psa = SafeArrayCreateVectorEx(VT_RECORD, 0, 2, ri.Get());
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(psa->cbElements, sizeof(Bag));
  EXPECT_EQ(psa->fFeatures & FADF_RECORD, FADF_RECORD);
  // The record info sits in the hidden header just before the descriptor.
  EXPECT_EQ(reinterpret_cast<IRecordInfo**>(psa)[-1], ri.Get());
  ComPtr<IRecordInfo> got;
  ASSERT_EQ(SafeArrayGetRecordInfo(psa, got.Put()), S_OK);
  EXPECT_EQ(got.Get(), ri.Get());
  VARTYPE vt = 0;
  SafeArrayGetVartype(psa, &vt);
  EXPECT_EQ(vt, VT_RECORD);

  {
    kx::com::Record<Bag> bag(ri.Get());
    bag->name = SysAllocString(u"first");
    // There is no AddRef: bag takes over the reference the probe was created with and releases it
    // at the end of the block.
    bag->obj = probe;  // the record holds the only reference
    bag->value.vt = VT_BSTR;
    bag->value.bstrVal = SysAllocString(u"in a variant");
    bag->flag = 3;
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, bag.Get()), S_OK);
    EXPECT_EQ(probe->Refs(), 2u);
    // Changing the source afterwards leaves the element alone.
    SysReAllocString(&bag->name, u"changed");
    // Bag has no destructor and starts uninitialised. SafeArrayGetElement may only write to it,
    // and its contents have to be released with RecordClear below.
    Bag out;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
    EXPECT_EQ(kx::com::BstrView(out.name), u"first");
    EXPECT_NE(out.value.bstrVal, bag->value.bstrVal);
    EXPECT_EQ(kx::com::BstrView(out.value.bstrVal), u"in a variant");
    EXPECT_EQ(out.flag, 3);
    EXPECT_EQ(probe->Refs(), 3u);
    ri->RecordClear(&out);
    EXPECT_EQ(out.name, nullptr);
    EXPECT_EQ(out.obj, nullptr);
    EXPECT_EQ(probe->Refs(), 2u);

    // Copying the array copies each record.
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    EXPECT_EQ(probe->Refs(), 3u);
    // The copy uses the same record info object, while the records themselves are separate.
    EXPECT_EQ(reinterpret_cast<IRecordInfo**>(copy)[-1], ri.Get());
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(probe->Refs(), 2u);
  }
  EXPECT_EQ(probe->Refs(), 1u);
  // Destroying the array clears each record: the last reference goes.
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(destroyed, 1);
}

TEST(SafeArray, VariantElementsMayHoldRecords) {
  ComPtr<IRecordInfo> ri = kxtest::WidgetRecord(kxtest::kSubFrameGuid);
  ASSERT_TRUE(ri);
  SafeArray a(SafeArrayCreateVector(VT_VARIANT, 0, 1));
  kxtest::SubFrame sf{SysAllocString(u"f.py"), 3, nullptr};
  Variant rec = Variant::RecordByRef(&sf, ri.Get());
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(a.Get(), &i, &rec), S_OK);
  // The array element merely points at sf and will not free its contents, so the string is
  // released here by hand.
  SysFreeString(sf.file);
  Variant out;
  ASSERT_EQ(SafeArrayGetElement(a.Get(), &i, &out), S_OK);
  // A by-reference record stays a reference in VariantCopy; the stored element is it.
  EXPECT_EQ(out.vt, VT_RECORD | VT_BYREF);
  out.Clear();

  Variant owned;
  // Built by hand like any owning record variant: it needs its own reference on the record info
  // besides the record.
  owned.vt = VT_RECORD;
  owned.pRecInfo = ri.Get();
  ri->AddRef();
  owned.pvRecord = ri->RecordCreate();
  static_cast<kxtest::SubFrame*>(owned.pvRecord)->file = SysAllocString(u"g.py");
  ASSERT_EQ(SafeArrayPutElement(a.Get(), &i, &owned), S_OK);
  ASSERT_EQ(SafeArrayGetElement(a.Get(), &i, &out), S_OK);
  ASSERT_EQ(out.vt, VT_RECORD);
  // An owned record is copied on the way in and again on the way out, so owned, the element and
  // out each have a record of their own.
  EXPECT_NE(out.pvRecord, owned.pvRecord);
  EXPECT_EQ(kx::com::BstrView(static_cast<kxtest::SubFrame*>(out.pvRecord)->file), u"g.py");
}

// The position in memory is x + 2 * (y - 1), because the left dimension has 2 elements and the
// right one starts at 1. For [1][3] that gives 1 + 2 * 2 = 5, and the stored value is 1 * 10 + 3 =
// 13.
TEST(SafeArray, TwoDimensionsLeftmostIndexFastest) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 1}};  // [0..1][1..3]
  SafeArray a(SafeArrayCreate(VT_I4, 2, bounds));
  ASSERT_TRUE(a);
  EXPECT_EQ(SafeArrayGetDim(a.Get()), 2u);
  LONG lo2 = 0, hi2 = 0;
  SafeArrayGetLBound(a.Get(), 2, &lo2);
  SafeArrayGetUBound(a.Get(), 2, &hi2);
  EXPECT_EQ(lo2, 1);
  EXPECT_EQ(hi2, 3);
  for (LONG x = 0; x < 2; ++x)
    for (LONG y = 1; y <= 3; ++y) {
      LONG idx[2] = {x, y};
      LONG v = x * 10 + y;
      ASSERT_EQ(SafeArrayPutElement(a.Get(), idx, &v), S_OK);
    }
  kx::com::SafeArrayData data(a.Get());
  const LONG* p = data.As<LONG>();
  EXPECT_EQ(p[0], 1);   // [0][1]
  EXPECT_EQ(p[1], 11);  // [1][1]
  EXPECT_EQ(p[2], 2);   // [0][2]
  EXPECT_EQ(p[5], 13);  // [1][3]
  // Only the left index is out of range, one past its upper bound of 1; the right one is valid.
  LONG outside[2] = {2, 1};
  LONG v;
  EXPECT_EQ(SafeArrayGetElement(a.Get(), outside, &v), DISP_E_BADINDEX);
}

TEST(SafeArray, RedimClearsWhatGoesAndZeroesWhatComes) {
  SafeArray a(SafeArrayCreateVector(VT_BSTR, 0, 3));
  for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(a.Get(), &i, kx::com::Bstr(u"x").Get());
  SAFEARRAYBOUND smaller{1, 0};
  // Shrinking from 3 to 1 drops elements 1 and 2, whose strings the array owns and has to free.
  ASSERT_EQ(SafeArrayRedim(a.Get(), &smaller), S_OK);
  EXPECT_EQ(a.Count(), 1u);
  SAFEARRAYBOUND bigger{4, 0};
  ASSERT_EQ(SafeArrayRedim(a.Get(), &bigger), S_OK);
  // The non-null start value shows that the null read from index 3 was really written by the call.
  BSTR out = reinterpret_cast<BSTR>(1);
  LONG i = 3;
  ASSERT_EQ(SafeArrayGetElement(a.Get(), &i, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  i = 0;
  // Element 0 existed throughout and keeps its string across both size changes.
  ASSERT_EQ(SafeArrayGetElement(a.Get(), &i, &out), S_OK);
  EXPECT_EQ(kx::com::BstrView(out), u"x");
  SysFreeString(out);
}

}  // namespace
