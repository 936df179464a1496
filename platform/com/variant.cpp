/*
 * Clears, copies and converts VARIANT values behind the flat C functions, and backs the Variant
 * class. A conversion runs from VariantChangeType into ChangeTypeInto, which takes a shallow view
 * of the source through Deref and then picks a path by source and target type. Numeric sources and
 * parsed text meet in a Number, which NumberTo range-checks and stores; text output goes through
 * ToText, and objects are first asked for their default value. Results are built in an owning
 * temporary before the destination is cleared, so a failed conversion leaves the destination
 * alone. Destinations must be initialised beforehand, because their old contents get freed.
 */
#include "platform/com/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/com/dispatch.h"
#include "platform/com/recordinfo.h"
#include "platform/com/safearray.h"

namespace {

// Fixed-size values held directly in the union, with nothing to free. This is wider than
// IsNumericTarget: VT_CY and VT_ERROR can be held and copied here but not converted to or from
// numbers.
bool IsScalarBase(VARTYPE t) {
  switch (t) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8:
    case VT_DATE: case VT_CY: case VT_BOOL: case VT_ERROR:
      return true;
    default:
      return false;
  }
}

// A type this layer can hold in a VARIANT (with or without VT_ARRAY / VT_BYREF).
bool IsValidVt(VARTYPE vt) {
  // VariantClear and VariantCopy choose what to free or duplicate from vt, so a garbage tag has to
  // be stopped here first.
  if (vt & VT_RESERVED) return false;
  VARTYPE base = vt & VT_TYPEMASK;
  bool array = vt & VT_ARRAY, byref = vt & VT_BYREF;
  // Rejects flag bits outside the three known groups, such as 0x1000, which the type mask does not
  // cover.
  if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
  if (base == VT_EMPTY || base == VT_NULL) return !array && !byref;
  // A VARIANT cannot directly contain another one, so VT_VARIANT is valid only as a reference or
  // as an array's element type. VariantChangeType therefore has to admit a bare VT_VARIANT target
  // separately.
  if (base == VT_VARIANT) return byref || array;
  return IsScalarBase(base) || base == VT_BSTR || base == VT_DISPATCH || base == VT_UNKNOWN ||
         base == VT_RECORD || base == VT_DECIMAL;
}

// ---- numbers -------------------------------------------------------------------

// A numeric value on its way between types: exact integers or a real.
struct Number {
  // Selects which one of s, u and d holds the value; the other two stay zero and must not be read.
  enum Kind { kSigned, kUnsigned, kReal } kind;
  LONGLONG s = 0;
  ULONGLONG u = 0;
  double d = 0;
};

// Widens a numeric VARIANT without loss. Everything that fits a signed 64-bit integer uses s, so
// VT_UI8 alone needs kUnsigned. The variant must already be dereferenced, because a tag with
// VT_BYREF matches no case and gives nullopt.
std::optional<Number> NumberOf(const VARIANT& v) {
  Number n{Number::kSigned};
  switch (v.vt) {
    case VT_EMPTY: n.s = 0; return n;
    case VT_I1: n.s = v.cVal; return n;
    case VT_UI1: n.s = v.bVal; return n;
    case VT_I2: n.s = v.iVal; return n;
    case VT_UI2: n.s = v.uiVal; return n;
    case VT_I4: n.s = v.lVal; return n;
    case VT_INT: n.s = v.intVal; return n;
    case VT_UI4: n.s = v.ulVal; return n;
    case VT_UINT: n.s = v.uintVal; return n;
    case VT_I8: n.s = v.llVal; return n;
    // Any nonzero boolVal is normalised to -1, so a stored 1 also converts to -1.
    case VT_BOOL: n.s = v.boolVal ? -1 : 0; return n;
    case VT_UI8: n.kind = Number::kUnsigned; n.u = v.ullVal; return n;
    case VT_R4: n.kind = Number::kReal; n.d = v.fltVal; return n;
    case VT_R8: n.kind = Number::kReal; n.d = v.dblVal; return n;
    case VT_DATE: n.kind = Number::kReal; n.d = v.date; return n;
    default: return std::nullopt;
  }
}

// Targets NumberTo can produce. ChangeTypeInto checks this first, because RangeOf and StoreInteger
// treat any tag they do not list as VT_UI8.
bool IsNumericTarget(VARTYPE t) {
  switch (t) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8:
    case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_DATE: case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// Inclusive bounds of an integer target, in long double so that signed, unsigned and real sources
// can share one comparison.
void RangeOf(VARTYPE t, long double* lo, long double* hi) {
  switch (t) {
    case VT_I1: *lo = -128; *hi = 127; return;
    case VT_UI1: *lo = 0; *hi = 255; return;
    case VT_I2: *lo = -32768; *hi = 32767; return;
    case VT_UI2: *lo = 0; *hi = 65535; return;
    case VT_I4: case VT_INT: *lo = -2147483648.0L; *hi = 2147483647.0L; return;
    case VT_UI4: case VT_UINT: *lo = 0; *hi = 4294967295.0L; return;
    case VT_I8: *lo = -9223372036854775808.0L; *hi = 9223372036854775807.0L; return;
    default: *lo = 0; *hi = 18446744073709551615.0L; return;  // VT_UI8
  }
}

// Stores the low bits of the chosen source with no range check; NumberTo checks beforehand, except
// where it wants the wrap-around for booleans.
void StoreInteger(VARIANT* out, VARTYPE t, LONGLONG s, ULONGLONG u, bool isUnsigned) {
  out->vt = t;
  ULONGLONG bits = isUnsigned ? u : static_cast<ULONGLONG>(s);
  switch (t) {
    case VT_I1: out->cVal = static_cast<CHAR>(bits); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(bits); break;
    case VT_I2: out->iVal = static_cast<SHORT>(bits); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(bits); break;
    case VT_I4: out->lVal = static_cast<LONG>(bits); break;
    case VT_INT: out->intVal = static_cast<INT>(bits); break;
    case VT_UI4: out->ulVal = static_cast<ULONG>(bits); break;
    case VT_UINT: out->uintVal = static_cast<UINT>(bits); break;
    case VT_I8: out->llVal = static_cast<LONGLONG>(bits); break;
    default: out->ullVal = bits; break;
  }
}

bool IsUnsignedType(VARTYPE t) {
  return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UINT || t == VT_UI8;
}

// Writes n to out as type t. On overflow it returns before touching out. The order matters:
// VT_BOOL and the real targets return early, so the code after them deals with integer targets
// alone.
HRESULT NumberTo(const Number& n, VARTYPE t, bool fromBool, VARIANT* out) {
  if (t == VT_BOOL) {
    bool nz = n.kind == Number::kReal ? n.d != 0 : n.kind == Number::kUnsigned ? n.u != 0 : n.s != 0;
    out->vt = VT_BOOL;
    out->boolVal = nz ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  if (t == VT_R4 || t == VT_R8 || t == VT_DATE) {
    double d = n.kind == Number::kReal ? n.d : n.kind == Number::kUnsigned ? double(n.u) : double(n.s);
    if (t == VT_R4) {
      // Infinities and NaN pass through to float; only a finite double too large for float counts
      // as overflow.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out->vt = VT_R4;
      out->fltVal = static_cast<float>(d);
    } else {
      out->vt = t;
      // VT_DATE is a double in the same union slot, so this one store serves VT_R8 and VT_DATE.
      out->dblVal = d;
    }
    return S_OK;
  }
  // True is all bits set when it goes to an unsigned type, as the platform does.
  if (fromBool && IsUnsignedType(t)) {
    // Skips the range check on purpose: -1 becomes 255 in VT_UI1 and 65535 in VT_UI2, where the
    // check below would report overflow.
    StoreInteger(out, t, n.s, 0, false);
    return S_OK;
  }
  long double lo, hi;
  RangeOf(t, &lo, &hi);
  if (n.kind == Number::kReal) {
    // NaN compares false with both bounds and would slip past the range check into an undefined
    // integer cast.
    if (std::isnan(n.d)) return DISP_E_OVERFLOW;
    // Rounding comes before the range check, so for VT_UI1 254.5 becomes 254 and is stored, while
    // 255.5 becomes 256 and overflows.
    double r = std::nearbyint(n.d);  // round half to even
    if (static_cast<long double>(r) < lo || static_cast<long double>(r) > hi) return DISP_E_OVERFLOW;
    if (t == VT_UI8) StoreInteger(out, t, 0, static_cast<ULONGLONG>(r), true);
    else StoreInteger(out, t, static_cast<LONGLONG>(r), 0, false);
    return S_OK;
  }
  if (n.kind == Number::kUnsigned) {
    // An unsigned value cannot fall below any lower bound, so the upper one is enough.
    if (static_cast<long double>(n.u) > hi) return DISP_E_OVERFLOW;
    StoreInteger(out, t, 0, n.u, true);
    return S_OK;
  }
  if (static_cast<long double>(n.s) < lo || static_cast<long double>(n.s) > hi) return DISP_E_OVERFLOW;
  StoreInteger(out, t, n.s, 0, false);
  return S_OK;
}

// ---- text ----------------------------------------------------------------------

bool AsciiEqualNoCase(std::u16string_view a, std::string_view b) {
  // Folds ASCII letters by hand, so the result does not depend on the locale; lengths must match
  // exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t c = a[i];
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    char d = b[i];
    if (d >= 'A' && d <= 'Z') d = d - 'A' + 'a';
    // The cast stops a byte above 0x7F from being sign-extended before it meets the 16-bit
    // character.
    if (c != static_cast<unsigned char>(d)) return false;
  }
  return true;
}

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads an entire string as one number and keeps it as exact as possible: signed integer first,
// then unsigned, then double. For example "42" gives kSigned, "18446744073709551615" gives
// kUnsigned and "1.5" gives kReal. Trailing characters such as the "x" in "12x" make it fail.
std::optional<Number> ParseNumber(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  // Blank text is not a number, so an empty string fails with a type mismatch although VT_EMPTY
  // converts to 0.
  if (s.empty() || s.size() > 400) return std::nullopt;
  std::string a;
  for (char16_t c : s) {
    // With non-ASCII characters refused, narrowing each one to char loses nothing.
    if (c > 0x7F) return std::nullopt;
    a.push_back(static_cast<char>(c));
  }
  Number n{Number::kSigned};
  // &H hexadecimal and &O octal integers.
  if (a.size() > 2 && a[0] == '&' && (a[1] == 'H' || a[1] == 'h' || a[1] == 'O' || a[1] == 'o')) {
    int base = (a[1] == 'H' || a[1] == 'h') ? 16 : 8;
    ULONGLONG u = 0;
    auto [p, ec] = std::from_chars(a.data() + 2, a.data() + a.size(), u, base);
    // Requiring p to reach the end rejects bad digits, as in "&O78". "&HFF" gives 255, held as an
    // unsigned magnitude.
    if (ec != std::errc() || p != a.data() + a.size()) return std::nullopt;
    n.kind = Number::kUnsigned;
    n.u = u;
    return n;
  }
  const char* b = a.data();
  const char* e = a.data() + a.size();
  if (*b == '+') ++b;  // from_chars takes no plus sign
  if (b == e) return std::nullopt;
  // A decimal point or exponent skips the integer attempts and goes straight to the double parser.
  bool integral = a.find_first_of(".eE") == std::string::npos;
  if (integral) {
    LONGLONG v;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec == std::errc() && p == e) { n.s = v; return n; }
    ULONGLONG u;
    auto [p2, ec2] = std::from_chars(b, e, u);
    if (ec2 == std::errc() && p2 == e) { n.kind = Number::kUnsigned; n.u = u; return n; }
  }
  double d;
  auto [p, ec] = std::from_chars(b, e, d, std::chars_format::general);
  if (p != e || (ec != std::errc() && ec != std::errc::result_out_of_range)) return std::nullopt;
  if (ec == std::errc::result_out_of_range) d = (*b == '-') ? -HUGE_VAL : HUGE_VAL;
  n.kind = Number::kReal;
  n.d = d;
  return n;
}

// Renders with %G, so digits counts significant digits: with 15, 0.5 gives "0.5" and 1e20 gives
// "1E+20".
std::string FormatReal(double d, int digits) {
  // Catches negative zero too, which printf would render as "-0".
  if (d == 0) return "0";
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  return buf;
}

// Makes a new BSTR that out owns; VT_EMPTY gives empty text. Out is written only after the
// allocation succeeds.
HRESULT ToText(const VARIANT& v, VARIANT* out) {
  std::string text;
  switch (v.vt) {
    case VT_EMPTY: break;
    case VT_BOOL: text = v.boolVal ? "True" : "False"; break;
    case VT_R4: text = FormatReal(v.fltVal, 7); break;
    case VT_R8: text = FormatReal(v.dblVal, 15); break;
    case VT_UI8: text = std::to_string(v.ullVal); break;
    default: {
      auto n = NumberOf(v);
      // NumberOf accepts dates as reals, so they are refused explicitly. VT_R4, VT_R8 and VT_UI8
      // were handled above, which leaves n->s as the valid member.
      if (!n || v.vt == VT_DATE) return DISP_E_TYPEMISMATCH;
      text = std::to_string(n->s);
    }
  }
  // The text is pure ASCII, so widening char by char is a correct UTF-16 conversion.
  std::u16string w(text.begin(), text.end());
  BSTR b = kx::com::AllocBstr(w);
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

// Shallow view of what a VT_BYREF variant points to (no ownership).
HRESULT Deref(const VARIANT& v, VARIANT* view) {
  // The view borrows pointers from the source, so it must never be passed to VariantClear; callers
  // deep-copy or read it.
  VariantInit(view);
  if (!(v.vt & VT_BYREF)) {
    *view = v;
    return S_OK;
  }
  if (!v.byref) return E_INVALIDARG;
  VARTYPE base = v.vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    // Only one level of indirection is followed; a reference to a VARIANT that is itself a
    // reference is refused.
    if (v.pvarVal->vt & VT_BYREF) return E_INVALIDARG;
    *view = *v.pvarVal;
    return S_OK;
  }
  view->vt = base;
  if (base & VT_ARRAY) {
    view->parray = *v.pparray;
  } else if (base == VT_RECORD) {
    // For records, pvRecord is already the address of the data and shares its slot with byref, so
    // the null check above covers it.
    view->pvRecord = v.pvRecord;
    view->pRecInfo = v.pRecInfo;
  } else {
    std::size_t n = kx::com::VarTypeSize(base);
    if (n == 0) return DISP_E_BADVARTYPE;
    // The union members share one address, so copying n bytes to its start fills whichever member
    // base selects.
    std::memcpy(&view->llVal, v.byref, n);
  }
  return S_OK;
}

HRESULT ChangeTypeInto(VARIANT* result, const VARIANT& srcIn, USHORT flags, VARTYPE vt, int depth);

// An object's value property, as DISPID_VALUE answers it.
HRESULT ValueProperty(IUnknown* unk, VARIANT* value) {
  // Every failure here becomes DISP_E_TYPEMISMATCH, so callers see an object without a usable
  // value as simply not convertible. On success the caller owns value and must clear it.
  if (!unk) return DISP_E_TYPEMISMATCH;
  kx::com::ComPtr<IDispatch> d;
  if (FAILED(unk->QueryInterface(IID_IDispatch, d.PutVoid()))) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VariantInit(value);
  HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
  if (FAILED(hr)) {
    VariantClear(value);
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Expects result to be VT_EMPTY: some paths hand it to VariantCopy, which clears it, and others
// overwrite it directly. The type tests run in order, and later ones rely on arrays, records,
// nulls and objects having been dealt with. Depth counts how many value properties have been
// followed.
HRESULT ChangeTypeInto(VARIANT* result, const VARIANT& srcIn, USHORT flags, VARTYPE vt, int depth) {
  VARIANT src;
  HRESULT hr = Deref(srcIn, &src);
  if (FAILED(hr)) return hr;
  if (!IsValidVt(src.vt)) return DISP_E_BADVARTYPE;
  // A VT_VARIANT target means keep the type but resolve the reference. Same-type requests also end
  // here, so arrays, records and VT_NULL can be copied even though they convert to nothing else.
  if (vt == VT_VARIANT || vt == src.vt) return VariantCopy(result, &src);
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt & VT_ARRAY || vt & VT_ARRAY || src.vt == VT_RECORD || vt == VT_RECORD) return DISP_E_TYPEMISMATCH;
  if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (vt == VT_NULL) {
    if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    result->vt = VT_NULL;
    return S_OK;
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (!src.punkVal) {
      result->vt = vt;
      result->punkVal = nullptr;
      return S_OK;
    }
    void* p = nullptr;
    // QueryInterface returns a counted reference, which result takes over without another AddRef.
    if (FAILED(src.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p)))
      return vt == VT_DISPATCH ? DISP_E_TYPEMISMATCH : E_NOINTERFACE;
    result->vt = vt;
    result->punkVal = static_cast<IUnknown*>(p);
    return S_OK;
  }
  if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) {
    // One value property at most is followed, so objects that return each other cannot cause
    // endless recursion.
    if ((flags & VARIANT_NOVALUEPROP) || depth > 0) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    hr = ValueProperty(src.punkVal, &value);
    if (FAILED(hr)) return hr;
    hr = ChangeTypeInto(result, value, flags, vt, depth + 1);
    VariantClear(&value);
    return hr;
  }
  // These types get through only as same-type copies, handled earlier, or when the target is
  // VT_EMPTY.
  if (vt == VT_ERROR || src.vt == VT_ERROR || vt == VT_CY || src.vt == VT_CY || vt == VT_DECIMAL ||
      src.vt == VT_DECIMAL)
    return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) return ToText(src, result);
  if (!IsNumericTarget(vt)) return DISP_E_BADVARTYPE;
  if (src.vt == VT_BSTR) {
    std::u16string_view text = kx::com::BstrView(src.bstrVal);
    if (vt == VT_BOOL) {
      std::u16string_view t = text;
      while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
      while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
      // The words are tried first for a boolean target; other text must parse as a number, so "2"
      // gives True and "yes" is a type mismatch.
      if (AsciiEqualNoCase(t, "true") || AsciiEqualNoCase(t, "false")) {
        result->vt = VT_BOOL;
        result->boolVal = AsciiEqualNoCase(t, "true") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }
    }
    auto n = ParseNumber(text);
    if (!n) return DISP_E_TYPEMISMATCH;
    return NumberTo(*n, vt, false, result);
  }
  auto n = NumberOf(src);
  if (!n) return DISP_E_TYPEMISMATCH;
  // Only a real VT_BOOL source gets the all-bits-set treatment; an integer -1 sent to an unsigned
  // type overflows.
  return NumberTo(*n, vt, src.vt == VT_BOOL, result);
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
  // Zeroing the whole structure also sets vt to VT_EMPTY, which is 0. Nothing is freed, so this is
  // for raw storage or for contents that have moved elsewhere.
  if (pvarg) std::memset(pvarg, 0, sizeof *pvarg);
}

// Frees what the variant owns and resets it to VT_EMPTY. An unknown vt is left untouched.
HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!IsValidVt(v->vt)) return DISP_E_BADVARTYPE;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        // Returns before the reset, so the variant still refers to its array after a failed
        // destroy.
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
          if (v->punkVal) v->punkVal->Release();
          break;
        case VT_RECORD:
          if (v->pRecInfo) {
            // The record goes first, because destroying it needs the type information released on
            // the next line.
            if (v->pvRecord) v->pRecInfo->RecordDestroy(v->pvRecord);
            v->pRecInfo->Release();
          }
          break;
        default: break;
      }
    }
  }
  VariantInit(v);
  return S_OK;
}

// Builds a complete copy in tmp before clearing dest. This keeps dest intact if duplication fails,
// and lets src live inside something dest owns, such as an element of its array.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!IsValidVt(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT tmp = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      // Drops the pointer copied from src, so tmp never shares the array with it.
      tmp.parray = nullptr;
      if (src->parray) {
        HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (src->vt) {
        case VT_BSTR:
          tmp.bstrVal = kx::com::CopyBstr(src->bstrVal);
          // A null BSTR is a legal source, so only a null copy of a non-null string means the
          // allocation failed.
          if (src->bstrVal && !tmp.bstrVal) return E_OUTOFMEMORY;
          break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
          // Taken before dest is released, so when both hold the same object its count cannot
          // reach zero in between.
          if (tmp.punkVal) tmp.punkVal->AddRef();
          break;
        case VT_RECORD:
          if (src->pRecInfo) {
            tmp.pvRecord = nullptr;
            if (src->pvRecord) {
              HRESULT hr = src->pRecInfo->RecordCreateCopy(src->pvRecord, &tmp.pvRecord);
              if (FAILED(hr)) return hr;
            }
            tmp.pRecInfo->AddRef();
          }
          break;
        default: break;
      }
    }
  }
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // The old contents could not be freed, so the finished copy is discarded to avoid a leak.
    VariantClear(&tmp);
    return hr;
  }
  *dest = tmp;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  if (!IsValidVt(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  HRESULT hr = Deref(*src, &view);
  if (FAILED(hr)) return hr;
  if (dest == src) {
    // Copy first: clearing dest (a reference) frees nothing, but we must read it first.
    VARIANT tmp;
    VariantInit(&tmp);
    hr = VariantCopy(&tmp, &view);
    if (FAILED(hr)) return hr;
    *dest = tmp;
    return S_OK;
  }
  // The view carries no VT_BYREF, so VariantCopy duplicates the data itself; the view stays
  // borrowed and is not cleared.
  return VariantCopy(dest, &view);
}

// Converts into a separate result and clears dest only afterwards, which is what allows dest and
// src to be the same variant.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (vt & VT_BYREF) return DISP_E_BADVARTYPE;
  // VT_VARIANT is exempted because IsValidVt refuses it without an array or reference flag.
  if (!IsValidVt(src->vt) || (vt != VT_VARIANT && vt != VT_EMPTY && !IsValidVt(vt))) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = ChangeTypeInto(&result, *src, flags, vt, 0);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt) {
  // The locale is ignored, so this behaves exactly like VariantChangeType.
  return VariantChangeType(dest, src, flags, vt);
}

namespace kx::com {

// Deref uses this as the number of bytes to copy. VT_RECORD and VT_DECIMAL give 0, as does any tag
// carrying VT_ARRAY or VT_BYREF, so strip flags first.
std::size_t VarTypeSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

Variant::Variant(IDispatch* p) : Variant() {
  vt = VT_DISPATCH;
  pdispVal = p;
  // Balances the Release that VariantClear makes on destruction. A null pointer is kept as a
  // VT_DISPATCH holding null.
  if (p) p->AddRef();
}

Variant::Variant(IUnknown* p) : Variant() {
  vt = VT_UNKNOWN;
  punkVal = p;
  if (p) p->AddRef();
}

// Out must be a live Variant, since its old value is cleared on success; it may be the same object
// as v.
HRESULT ConvertVariant(const VARIANT& v, VARTYPE to, Variant* out, USHORT flags) {
  if (!out) return E_POINTER;
  return VariantChangeType(out, &v, flags, to);
}

std::u16string VariantToString(const VARIANT& v) {
  Variant s;
  // With no flags set, an object is asked for its value property. VT_NULL and dates have no text
  // form here, so they come back empty, just like an empty string.
  if (FAILED(VariantChangeType(&s, &v, 0, VT_BSTR))) return {};
  // Copies the characters out before s is destroyed and frees its BSTR.
  return std::u16string(s.StrView());
}

}  // namespace kx::com
