// Record types: lookup by GUIDs, copy and clear of nested records, fields, bad descriptions.
#include <gtest/gtest.h>

#include "platform/com/recordinfo.h"
#include "tests/com/com_test_support.h"

namespace {

using kx::com::ComPtr;
using kx::com::Variant;
using kxtest::Frame;

// The Widget records are registered by a static object inside the component library, so
// WidgetLibrary() has to run before any lookup. The checks then vary one part of the key at a
// time: record GUID, library GUID, major version, minor version.
TEST(RecordInfo, LookupByLibraryVersionAndGuid) {
  kxtest::WidgetLibrary();
  ComPtr<IRecordInfo> ri;
  // The locale does not take part in the match: this lookup passes 0x409, the later ones pass 0,
  // and the results still count as the same type.
  ASSERT_EQ(GetRecordInfoFromGuids(kxtest::kWidgetLib, 1, 0, 0x409, kxtest::kFrameGuid, ri.Put()), S_OK);
  ULONG size = 0;
  ri->GetSize(&size);
  EXPECT_EQ(size, sizeof(Frame));
  kx::com::Bstr name;
  ri->GetName(name.Put());
  EXPECT_EQ(name.View(), u"Frame");
  GUID g{};
  ri->GetGuid(&g);
  EXPECT_EQ(g, kxtest::kFrameGuid);
  ULONG count = 0;
  // A null array asks for the count only. The second call fills the caller's array, and the caller
  // then owns each name and has to free it.
  ASSERT_EQ(ri->GetFieldNames(&count, nullptr), S_OK);
  ASSERT_EQ(count, 4u);
  BSTR names[4] = {};
  ASSERT_EQ(ri->GetFieldNames(&count, names), S_OK);
  EXPECT_EQ(kx::com::BstrView(names[0]), u"file");
  EXPECT_EQ(kx::com::BstrView(names[3]), u"data");
  for (BSTR b : names) SysFreeString(b);

  ComPtr<IRecordInfo> again, other;
  GetRecordInfoFromGuids(kxtest::kWidgetLib, 1, 0, 0, kxtest::kFrameGuid, again.Put());
  GetRecordInfoFromGuids(kxtest::kWidgetLib, 1, 0, 0, kxtest::kSubFrameGuid, other.Put());
  // Equality is asked through IsMatchingType instead of comparing pointers, so the test does not
  // depend on two lookups returning the same object.
  EXPECT_TRUE(ri->IsMatchingType(again.Get()));
  EXPECT_FALSE(ri->IsMatchingType(other.Get()));

  // Starting from a non-null pointer makes the null check below meaningful: it proves that the
  // failed call itself reset the output.
  IRecordInfo* none = reinterpret_cast<IRecordInfo*>(1);
  const GUID unknown = kx::com::Guid("{00000000-1111-2222-3333-444444444444}");
  EXPECT_EQ(GetRecordInfoFromGuids(kxtest::kWidgetLib, 1, 0, 0, unknown, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(GetRecordInfoFromGuids(unknown, 1, 0, 0, kxtest::kFrameGuid, &none), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(GetRecordInfoFromGuids(kxtest::kWidgetLib, 2, 0, 0, kxtest::kFrameGuid, &none), TYPE_E_LIBNOTREGISTERED);
  // Version 1.0 is registered, so a request for minor version 1 is too new and finds nothing. A
  // registered minor version above the requested one would do, as the last test here shows with
  // 1.3.
  EXPECT_EQ(GetRecordInfoFromGuids(kxtest::kWidgetLib, 1, 1, 0, kxtest::kFrameGuid, &none), TYPE_E_LIBNOTREGISTERED);
}

TEST(RecordInfo, CopyAndClearFollowNestedRecords) {
  ComPtr<IRecordInfo> ri = kxtest::WidgetRecord(kxtest::kFrameGuid);
  ASSERT_TRUE(ri);
  Frame src{};
  src.file = SysAllocString(u"a.py");
  src.lineno = 12;
  src.where = SysAllocString(u"f");
  src.data.file = SysAllocString(u"b.py");
  src.data.lineno = 3;
  Frame dst;
  // With every pointer in dst set to garbage, a RecordCopy that freed the old strings first would
  // hand invalid pointers to SysFreeString. A target that already owns strings therefore has to be
  // cleared by the caller before copying.
  std::memset(&dst, 0xCD, sizeof dst);  // uninitialised memory is fine for a copy target
  ASSERT_EQ(ri->RecordCopy(&src, &dst), S_OK);
  EXPECT_NE(dst.file, src.file);
  EXPECT_NE(dst.data.file, src.data.file);
  EXPECT_EQ(kx::com::BstrView(dst.data.file), u"b.py");
  // A null string is copied as null, not as an empty string, and it overwrites the 0xCD fill.
  EXPECT_EQ(dst.data.where, nullptr);
  EXPECT_EQ(dst.data.lineno, 3);
  EXPECT_EQ(dst.lineno, 12);
  // Clearing also nulls the pointers, inside the nested record too, so nothing in dst can be freed
  // a second time.
  ASSERT_EQ(ri->RecordClear(&dst), S_OK);
  EXPECT_EQ(dst.file, nullptr);
  EXPECT_EQ(dst.where, nullptr);
  EXPECT_EQ(dst.data.file, nullptr);

  void* heap = nullptr;
  // RecordCreateCopy allocates the record as well as its strings. RecordDestroy gives back both,
  // while src and dst live on the stack and may only be cleared.
  ASSERT_EQ(ri->RecordCreateCopy(&src, &heap), S_OK);
  EXPECT_EQ(kx::com::BstrView(static_cast<Frame*>(heap)->where), u"f");
  EXPECT_EQ(ri->RecordDestroy(heap), S_OK);
  ri->RecordClear(&src);
  EXPECT_EQ(ri->RecordCopy(nullptr, &dst), E_INVALIDARG);
}

TEST(RecordInfo, FieldsByName) {
  ComPtr<IRecordInfo> ri = kxtest::WidgetRecord(kxtest::kFrameGuid);
  ASSERT_TRUE(ri);
  kx::com::Record<Frame> f(ri.Get());
  Variant v(u"42");
  ASSERT_EQ(ri->PutField(INVOKE_PROPERTYPUT, f.Get(), u"LINENO", &v), S_OK);  // converted, any case
  EXPECT_EQ(f->lineno, 42);
  Variant text(u"where");
  ASSERT_EQ(ri->PutField(INVOKE_PROPERTYPUT, f.Get(), u"where", &text), S_OK);
  // PutField stores a copy, so text still owns its string and frees it on its own.
  EXPECT_NE(f->where, text.bstrVal);
  Variant bad(u"x");
  EXPECT_EQ(ri->PutField(INVOKE_PROPERTYPUT, f.Get(), u"lineno", &bad), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(ri->PutField(INVOKE_PROPERTYPUT, f.Get(), u"nosuch", &v), TYPE_E_FIELDNOTFOUND);

  // PutFieldNoCopy hands the caller's string over.
  Variant moved(u"moved");
  // The address is kept because moved gives it up in the call. Finding the same address in the
  // field shows a transfer instead of a copy, and VT_EMPTY afterwards keeps moved from freeing a
  // string the record now owns.
  BSTR raw = moved.bstrVal;
  ASSERT_EQ(ri->PutFieldNoCopy(INVOKE_PROPERTYPUT, f.Get(), u"file", &moved), S_OK);
  EXPECT_EQ(f->file, raw);
  EXPECT_EQ(moved.vt, VT_EMPTY);

  Variant got;
  ASSERT_EQ(ri->GetField(f.Get(), u"file", &got), S_OK);
  EXPECT_EQ(got.vt, VT_BSTR);
  // GetField returns an independent copy, so got and the record each free their own string.
  EXPECT_NE(got.bstrVal, raw);
  EXPECT_EQ(got.StrView(), u"moved");

  // A nested record comes back as a record variant of the nested type.
  f->data.lineno = 9;
  Variant nested;
  ASSERT_EQ(ri->GetField(f.Get(), u"data", &nested), S_OK);
  ASSERT_EQ(nested.vt, VT_RECORD);
  GUID g{};
  nested.pRecInfo->GetGuid(&g);
  EXPECT_EQ(g, kxtest::kSubFrameGuid);
  EXPECT_EQ(static_cast<kxtest::SubFrame*>(nested.pvRecord)->lineno, 9);
  static_cast<kxtest::SubFrame*>(nested.pvRecord)->lineno = 10;
  ASSERT_EQ(ri->PutField(INVOKE_PROPERTYPUT, f.Get(), u"data", &nested), S_OK);
  EXPECT_EQ(f->data.lineno, 10);
  // ... and a record of another type does not fit.
  Variant wrong;
  // A VT_RECORD variant owns its record and one reference on the record info. Without the AddRef,
  // clearing wrong would release the reference that ri holds.
  wrong.vt = VT_RECORD;
  wrong.pRecInfo = ri.Get();
  ri->AddRef();
  wrong.pvRecord = ri->RecordCreate();
  EXPECT_EQ(ri->PutField(INVOKE_PROPERTYPUT, f.Get(), u"data", &wrong), DISP_E_TYPEMISMATCH);

  Variant view;
  void* where = nullptr;
  ASSERT_EQ(ri->GetFieldNoCopy(f.Get(), u"lineno", &view, &where), S_OK);
  // The variant only points at the field, so clearing it frees nothing, and both pointers are
  // valid only as long as f is.
  EXPECT_EQ(view.vt, VT_I4 | VT_BYREF);
  EXPECT_EQ(where, &f->lineno);
}

// With 8-byte pointers a lies at offset 0, b at 8 and c at 16, and the size is 24. The bad
// descriptions below are built around these offsets.
struct Plain {
  LONG a;
  BSTR b;
  SHORT c;
};

struct BadCase {
  const char* name;
  std::vector<kx::com::RecordType> records;
};

TEST(RecordInfo, InconsistentDescriptionsAreRefused) {
  const GUID lib = kx::com::Guid("{ABABABAB-0000-0000-0000-000000000001}");
  const GUID r1 = kx::com::Guid("{ABABABAB-0000-0000-0000-000000000011}");
  const GUID r2 = kx::com::Guid("{ABABABAB-0000-0000-0000-000000000012}");
  using kx::com::RecordField;
  using kx::com::RecordType;
  // A RecordField gives name, type, offset, size and nested GUID. So "misaligned" puts an 8-byte
  // string at offset 4, "outside" starts a field where the record already ends, and "duplicate
  // field" differs from the first only in case.
  const BadCase cases[] = {
      {"unknown nested", {RecordType{r1, "P", sizeof(Plain), {RecordField{"a", VT_RECORD, 0, 4, r2}}}}},
      {"size mismatch", {RecordType{r1, "P", sizeof(Plain), {RecordField{"a", VT_I2, 0, 4, {}}}}}},
      {"outside", {RecordType{r1, "P", sizeof(Plain), {RecordField{"a", VT_I4, sizeof(Plain), 4, {}}}}}},
      {"misaligned", {RecordType{r1, "P", sizeof(Plain), {RecordField{"b", VT_BSTR, 4, 8, {}}}}}},
      {"unsupported type", {RecordType{r1, "P", sizeof(Plain), {RecordField{"a", VT_DECIMAL, 0, 16, {}}}}}},
      {"duplicate field",
       {RecordType{r1, "P", sizeof(Plain), {KX_RECORD_FIELD(Plain, a, VT_I4), RecordField{"A", VT_I2, 16, 2, {}}}}}},
      {"contains itself", {RecordType{r1, "P", 8, {RecordField{"self", VT_RECORD, 0, 8, r1}}}}},
      {"no name", {RecordType{r1, "", 8, {}}}},
      {"twice", {RecordType{r1, "P", 8, {}}, RecordType{r1, "Q", 8, {}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kx::com::RegisterTypeLibrary(lib, 1, 0, c.records), E_INVALIDARG) << c.name;
    IRecordInfo* ri = nullptr;
    // The error names the library, not the element, as missing: a refused registration leaves no
    // entry behind.
    EXPECT_EQ(GetRecordInfoFromGuids(lib, 1, 0, 0, r1, &ri), TYPE_E_LIBNOTREGISTERED) << c.name;
  }

  // A good one, then its later minor version wins; unregistering removes it.
  const RecordType good{r1, "Plain", sizeof(Plain),
                        {KX_RECORD_FIELD(Plain, a, VT_I4), KX_RECORD_FIELD(Plain, b, VT_BSTR),
                         KX_RECORD_FIELD(Plain, c, VT_I2)}};
  ASSERT_EQ(kx::com::RegisterTypeLibrary(lib, 1, 0, {good}), S_OK);
  RecordType later = good;
  later.name = "Plain2";
  {
    // This registration ends with the block. While it lives, a request for 1.0 is answered by 1.3;
    // afterwards the same request finds "Plain" from 1.0 again.
    kx::com::TypeLibraryRegistration reg(lib, 1, 3, {later});
    ASSERT_EQ(reg.Result(), S_OK);
    ComPtr<IRecordInfo> ri;
    ASSERT_EQ(GetRecordInfoFromGuids(lib, 1, 0, 0, r1, ri.Put()), S_OK);
    kx::com::Bstr name;
    ri->GetName(name.Put());
    EXPECT_EQ(name.View(), u"Plain2");
  }
  ComPtr<IRecordInfo> ri;
  ASSERT_EQ(GetRecordInfoFromGuids(lib, 1, 0, 0, r1, ri.Put()), S_OK);
  kx::com::Bstr name;
  ri->GetName(name.Put());
  EXPECT_EQ(name.View(), u"Plain");
  kx::com::UnregisterTypeLibrary(lib, 1, 0);
  IRecordInfo* gone = nullptr;
  EXPECT_EQ(GetRecordInfoFromGuids(lib, 1, 0, 0, r1, &gone), TYPE_E_LIBNOTREGISTERED);
  // An info obtained before stays usable.
  Plain p{};
  // RecordClear needs the field list to find b, so ri has to keep its description alive after the
  // library entry is gone.
  p.b = SysAllocString(u"still");
  EXPECT_EQ(ri->RecordClear(&p), S_OK);
  EXPECT_EQ(p.b, nullptr);
}

}  // namespace
