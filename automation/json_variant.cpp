/*
 * Translates VARIANTs to JSON for requests and JSON back to VARIANTs for replies. Both directions
 * recurse through nested arrays and carry a depth that starts at 0 and may not pass 64.
 * By-reference values are wrapped in "$ref" on the way out only; on the way back the one JSON
 * object accepted is an "$obj" handle, which becomes a proxy sharing the same child.
 */
#include "automation/json_variant.h"

#include <cstring>
#include <limits>

#include "automation/remote_object.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"

namespace kx::automation {

namespace {

constexpr int kMaxDepth = 64;  // arrays of arrays deeper than this are refused

// The exact type is not sent: a VT_UI1 of 7 and a VT_I8 of 7 both become 7, and FromJson makes a
// VT_I4 of either.
HRESULT ScalarToJson(const VARIANT& v, nlohmann::json* out) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      *out = nullptr;
      return S_OK;
    case VT_BOOL:
      *out = v.boolVal != VARIANT_FALSE;
      return S_OK;
    case VT_I1: *out = static_cast<int>(v.cVal); return S_OK;
    case VT_I2: *out = v.iVal; return S_OK;
    case VT_I4: *out = v.lVal; return S_OK;
    case VT_INT: *out = v.intVal; return S_OK;
    case VT_I8: *out = v.llVal; return S_OK;
    case VT_UI1: *out = v.bVal; return S_OK;
    case VT_UI2: *out = v.uiVal; return S_OK;
    case VT_UI4: *out = v.ulVal; return S_OK;
    case VT_UINT: *out = v.uintVal; return S_OK;
    case VT_UI8: *out = v.ullVal; return S_OK;
    case VT_R4: *out = static_cast<double>(v.fltVal); return S_OK;
    case VT_R8: *out = v.dblVal; return S_OK;
    case VT_BSTR:
      *out = com::BstrToUtf8(v.bstrVal);
      return S_OK;
    case VT_ERROR:
      // An omitted optional argument; other error values travel as their code.
      *out = v.scode == DISP_E_PARAMNOTFOUND ? nlohmann::json(nullptr) : nlohmann::json(v.scode);
      return S_OK;
    default: {
      // Dates, currency and decimals travel as reals.
      com::Variant r;
      if (SUCCEEDED(com::ConvertVariant(v, VT_R8, &r))) {
        *out = r.dblVal;
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    }
  }
}

HRESULT ToJson(const VARIANT& v, nlohmann::json* out, int depth);

// The lower bound is not carried over: an array with bounds 1 to 3 becomes a JSON array of three
// items counted from 0. A null array gives [].
HRESULT ArrayToJson(SAFEARRAY* psa, nlohmann::json* out, int depth) {
  *out = nlohmann::json::array();
  if (!psa) return S_OK;
  if (SafeArrayGetDim(psa) != 1) return DISP_E_TYPEMISMATCH;
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(psa, &vt))) return DISP_E_TYPEMISMATCH;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(psa, 1, &lo);
  SafeArrayGetUBound(psa, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    com::Variant element;
    if (vt == VT_VARIANT) {
      if (FAILED(SafeArrayGetElement(psa, &i, &element))) return DISP_E_TYPEMISMATCH;
    } else if (vt == VT_BSTR) {
      // SafeArrayGetElement returns a copy of the string, which `element` takes over and frees.
      BSTR b = nullptr;
      if (FAILED(SafeArrayGetElement(psa, &i, &b))) return DISP_E_TYPEMISMATCH;
      element.vt = VT_BSTR;
      element.bstrVal = b;
    } else {
      // Other types are copied as raw bytes into the VARIANT's 8-byte value, so larger ones are
      // refused. Interface pointers are refused as well: a raw copy adds no reference, yet
      // `element` would release one.
      std::size_t size = com::VarTypeSize(vt);
      void* at = nullptr;
      if (size == 0 || size > sizeof(element.llVal) || vt == VT_DISPATCH || vt == VT_UNKNOWN ||
          FAILED(SafeArrayPtrOfIndex(psa, &i, &at)))
        return DISP_E_TYPEMISMATCH;
      element.vt = vt;
      std::memcpy(&element.llVal, at, size);
    }
    nlohmann::json item;
    HRESULT hr = ToJson(element, &item, depth + 1);
    if (FAILED(hr)) return hr;
    out->push_back(std::move(item));
  }
  return S_OK;
}

HRESULT ToJson(const VARIANT& v, nlohmann::json* out, int depth) {
  if (depth > kMaxDepth) return DISP_E_TYPEMISMATCH;
  // This test must come before the one for VT_ARRAY. An array passed by reference has both bits
  // set and holds a pointer to the array pointer, so parray is valid only after VariantCopyInd has
  // followed it.
  if (v.vt & VT_BYREF) {
    com::Variant value;
    if (FAILED(VariantCopyInd(&value, &v))) return DISP_E_TYPEMISMATCH;
    nlohmann::json inner;
    HRESULT hr = ToJson(value, &inner, depth + 1);
    if (FAILED(hr)) return hr;
    *out = {{"$ref", std::move(inner)}};
    return S_OK;
  }
  if (v.vt & VT_ARRAY) return ArrayToJson(v.parray, out, depth);
  return ScalarToJson(v, out);
}

// Overwrites *out without clearing it, so the caller must pass a VARIANT that owns nothing.
HRESULT FromJson(const nlohmann::json& j, const std::shared_ptr<BridgeChild>& child, const std::string& source,
                 VARIANT* out, int depth) {
  VariantInit(out);
  if (depth > kMaxDepth) return DISP_E_TYPEMISMATCH;
  if (j.is_null()) return S_OK;
  if (j.is_boolean()) {
    out->vt = VT_BOOL;
    out->boolVal = j.get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  if (j.is_number_integer()) {
    // Values above the signed 64-bit maximum have no place in VT_I8 and become reals, which may
    // round them.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
      out->vt = VT_R8;
      out->dblVal = static_cast<double>(j.get<std::uint64_t>());
      return S_OK;
    }
    LONGLONG n = j.get<LONGLONG>();
    // The smallest fitting type is chosen: 2147483647 becomes a VT_I4, 2147483648 a VT_I8.
    if (n >= std::numeric_limits<LONG>::min() && n <= std::numeric_limits<LONG>::max()) {
      out->vt = VT_I4;
      out->lVal = static_cast<LONG>(n);
    } else {
      out->vt = VT_I8;
      out->llVal = n;
    }
    return S_OK;
  }
  if (j.is_number()) {
    out->vt = VT_R8;
    out->dblVal = j.get<double>();
    return S_OK;
  }
  if (j.is_string()) {
    out->vt = VT_BSTR;
    out->bstrVal = com::AllocBstrFromUtf8(j.get_ref<const std::string&>());
    return out->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  if (j.is_array()) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(j.size()));
    if (!psa) return E_OUTOFMEMORY;
    LONG i = 0;
    for (const auto& item : j) {
      com::Variant element;
      HRESULT hr = FromJson(item, child, source, &element, depth + 1);
      // SafeArrayPutElement stores a copy, so `element` still frees its own value each round. On
      // failure, destroying the array also frees the items already stored.
      if (SUCCEEDED(hr)) hr = SafeArrayPutElement(psa, &i, &element);
      if (FAILED(hr)) {
        SafeArrayDestroy(psa);
        return hr;
      }
      ++i;
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = psa;
    return S_OK;
  }
  // Any other JSON object, a "$ref" included, ends in the type mismatch below. The proxy holds the
  // child through the shared pointer, so the child stays in use as long as the proxy does.
  if (j.is_object() && j.contains("$obj") && j["$obj"].is_number_integer()) {
    std::string iid = j.contains("iid") && j["iid"].is_string() ? j["iid"].get<std::string>() : std::string();
    IDispatch* d = nullptr;
    HRESULT hr = MakeRemoteObject(child, j["$obj"].get<long long>(), iid, source, &d);
    if (FAILED(hr)) return hr;
    out->vt = VT_DISPATCH;
    out->pdispVal = d;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

HRESULT VariantToJson(const VARIANT& v, nlohmann::json* out) { return ToJson(v, out, 0); }

HRESULT JsonToVariant(const nlohmann::json& j, const std::shared_ptr<BridgeChild>& child, const std::string& source,
                      VARIANT* out) {
  return FromJson(j, child, source, out, 0);
}

}  // namespace kx::automation
