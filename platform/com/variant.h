#pragma once
// VARIANT in its standard layout: vt, three reserved WORDs, then an 8-byte-aligned
// union whose largest member is the record pair (pvRecord, pRecInfo): 24 bytes on
// 64-bit targets. Ownership follows the usual rules: VariantClear frees a BSTR,
// releases an interface, destroys an array or record; a VT_BYREF variant owns nothing.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/types.h"
#include "platform/com/unknown.h"

struct IDispatch;
struct IRecordInfo;
struct SAFEARRAY;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_RECORD = 36,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    PVOID byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
    struct {
      PVOID pvRecord;
      IRecordInfo* pRecInfo;
    };
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

static_assert(offsetof(VARIANT, vt) == 0);
static_assert(offsetof(VARIANT, llVal) == 8);
static_assert(offsetof(VARIANT, pvRecord) == 8);
static_assert(offsetof(VARIANT, pRecInfo) == 8 + sizeof(void*));
static_assert(sizeof(void*) != 8 || sizeof(VARIANT) == 24);

// Flags of VariantChangeType.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;  // do not ask an object for its value
constexpr USHORT VARIANT_ALPHABOOL = 0x02;    // bool <-> "True"/"False" (always so here)
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// The flat API has C linkage, so C clients and ctypes can call it by name.
extern "C" {
void VariantInit(VARIANTARG* pvarg);
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears dest, then deep-copies src (BSTR duplicated, interface AddRef'ed, array and
// record copied); a VT_BYREF source is copied as the reference.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Like VariantCopy but copies what a VT_BYREF source points to.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Converts src into dest (dest may be src). Numbers convert among themselves with
// range checks (DISP_E_OVERFLOW) and round-half-even from reals; bool is -1/0 as a
// number and "True"/"False" as text; text parses as a number or "True"/"False"
// (DISP_E_TYPEMISMATCH otherwise); EMPTY becomes 0, "" or False; an object gives
// its value property (DISPID_VALUE) unless VARIANT_NOVALUEPROP.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt);
}  // extern "C"


namespace kx::com {

// Bytes a value of this type occupies in an array element or record field
// (VT_BSTR and interfaces: a pointer; VT_VARIANT: a VARIANT); 0 when not storable.
std::size_t VarTypeSize(VARTYPE vt);

// Owns one VARIANT (same layout, so &v is a VARIANT*).
class Variant : public VARIANT {
 public:
  Variant() noexcept { VariantInit(this); }
  Variant(const Variant& o) : Variant() { VariantCopy(this, &o); }
  explicit Variant(const VARIANT& o) : Variant() { VariantCopy(this, &o); }
  Variant(Variant&& o) noexcept : VARIANT(o) { VariantInit(&o); }
  Variant& operator=(const Variant& o) {
    if (this != &o) VariantCopy(this, &o);
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = o;
      VariantInit(&o);
    }
    return *this;
  }
  ~Variant() { VariantClear(this); }

  Variant(bool b) : Variant() { vt = VT_BOOL; boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
  Variant(SHORT v) : Variant() { vt = VT_I2; iVal = v; }
  Variant(LONG v) : Variant() { vt = VT_I4; lVal = v; }
  Variant(LONGLONG v) : Variant() { vt = VT_I8; llVal = v; }
  Variant(DOUBLE v) : Variant() { vt = VT_R8; dblVal = v; }
  Variant(std::u16string_view s) : Variant() { vt = VT_BSTR; bstrVal = AllocBstr(s); }
  Variant(const char16_t* s) : Variant(std::u16string_view(s ? s : u"")) {}
  // AddRefs the interface.
  Variant(IDispatch* p);
  Variant(IUnknown* p);

  static Variant FromUtf8(std::string_view s) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = AllocBstrFromUtf8(s);
    return v;
  }
  static Variant Error(SCODE sc) {
    Variant v;
    v.vt = VT_ERROR;
    v.scode = sc;
    return v;
  }
  // The marker of an omitted optional argument.
  static Variant Missing() { return Error(DISP_E_PARAMNOTFOUND); }
  static Variant Null() {
    Variant v;
    v.vt = VT_NULL;
    return v;
  }
  // Takes ownership of what src holds; src is left VT_EMPTY.
  static Variant Attach(VARIANT* src) noexcept {
    Variant v;
    static_cast<VARIANT&>(v) = *src;
    VariantInit(src);
    return v;
  }
  // References to caller storage, for [out] and in/out arguments of IDispatch calls.
  static Variant ByRef(SHORT* p) { return MakeRef(VT_I2, p); }
  static Variant ByRef(LONG* p) { return MakeRef(VT_I4, p); }
  static Variant ByRef(LONGLONG* p) { return MakeRef(VT_I8, p); }
  static Variant ByRef(DOUBLE* p) { return MakeRef(VT_R8, p); }
  static Variant ByRef(BSTR* p) { return MakeRef(VT_BSTR, p); }
  static Variant ByRef(VARIANT* p) { return MakeRef(VT_VARIANT, p); }
  static Variant ByRef(IDispatch** p) { return MakeRef(VT_DISPATCH, p); }
  static Variant ByRef(IUnknown** p) { return MakeRef(VT_UNKNOWN, p); }
  static Variant BoolByRef(VARIANT_BOOL* p) { return MakeRef(VT_BOOL, p); }
  // pvRecord points to the caller's record of the type that info describes.
  static Variant RecordByRef(void* record, IRecordInfo* info) {
    Variant v;
    v.vt = VT_RECORD | VT_BYREF;
    v.pvRecord = record;
    v.pRecInfo = info;
    return v;
  }
  // *pp is the caller's array slot; elemVt the element type (VT_RECORD, VT_BSTR...).
  static Variant ArrayByRef(SAFEARRAY** pp, VARTYPE elemVt) {
    return MakeRef(static_cast<VARTYPE>(VT_ARRAY | elemVt), pp);
  }

  void Clear() { VariantClear(this); }
  // Hands what is held to *out (treated as uninitialised); this becomes VT_EMPTY.
  void Detach(VARIANT* out) noexcept {
    *out = *this;
    VariantInit(this);
  }
  HRESULT ChangeType(VARTYPE to, USHORT flags = 0) { return VariantChangeType(this, this, flags, to); }

  VARTYPE Type() const noexcept { return vt; }
  bool IsEmpty() const noexcept { return vt == VT_EMPTY; }
  // The text of a VT_BSTR (empty for anything else).
  std::u16string_view StrView() const noexcept { return vt == VT_BSTR ? BstrView(bstrVal) : std::u16string_view(); }

 private:
  static Variant MakeRef(VARTYPE t, void* p) {
    Variant v;
    v.vt = static_cast<VARTYPE>(t | VT_BYREF);
    v.byref = p;
    return v;
  }
};
static_assert(sizeof(Variant) == sizeof(VARIANT));

// Converts a copy of v to the given type; nullopt-like failure through the HRESULT.
HRESULT ConvertVariant(const VARIANT& v, VARTYPE to, Variant* out, USHORT flags = 0);
// The value as text (VariantChangeType to VT_BSTR), or empty on failure.
std::u16string VariantToString(const VARIANT& v);

}  // namespace kx::com
