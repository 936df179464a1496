// A C client calls the widget through a plain vtable struct: proves the binary layout.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/com/com_test_support.h"

extern "C" {
// Runs the C client on a widget from the test library and checks what it left in CResults. This
// struct repeats the client's declaration and must keep the same field order and widths, because
// the two sides share nothing but the memory layout. The test zero-fills it first, so a field the
// client skips reads as zero.
struct CResults {
  int32_t sub_hr, diff;
  int32_t greet_hr;
  uint32_t greet_bytes;
  char16_t greet_text[32];
  int32_t ids_hr, dispid;
  int32_t invoke_hr;
  uint16_t result_vt;
  int32_t result_value;
  uint32_t typeinfo_count;
  int32_t qi_hr;
  int same_pointer;
  size_t variant_size, variant_union_offset, record_info_offset;
};
int kx_c_exercise_widget(void* obj, const GUID* iid_dispatch, CResults* r);
}

TEST(CLayout, CClientCallsThroughTheVtable) {
  kx::com::ComPtr<IWidget> w = kxtest::NewWidget();
  ASSERT_TRUE(w);
  CResults r{};
  kx_c_exercise_widget(w.Get(), &IID_IDispatch, &r);
  EXPECT_EQ(r.variant_size, sizeof(VARIANT));
  EXPECT_EQ(r.variant_union_offset, offsetof(VARIANT, lVal));
  EXPECT_EQ(r.record_info_offset, offsetof(VARIANT, pRecInfo));
  EXPECT_EQ(r.sub_hr, S_OK);
  EXPECT_EQ(r.diff, 42);
  EXPECT_EQ(r.greet_hr, S_OK);
  EXPECT_EQ(r.greet_bytes, 20u);  // "Hello, ada" in UTF-16
  EXPECT_EQ(std::u16string(r.greet_text, 10), u"Hello, ada");
  EXPECT_EQ(r.ids_hr, S_OK);
  EXPECT_EQ(r.dispid, 1);
  EXPECT_EQ(r.invoke_hr, S_OK);
  EXPECT_EQ(r.result_vt, VT_I4);
  // 20 - 5; arguments taken in the wrong order would give -15.
  EXPECT_EQ(r.result_value, 15);
  EXPECT_EQ(r.typeinfo_count, 0u);
  EXPECT_EQ(r.qi_hr, S_OK);
  EXPECT_TRUE(r.same_pointer);
}
