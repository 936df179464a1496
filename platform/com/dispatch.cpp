/*
 * Carries late-bound calls from a caller's named or numbered request to a C++ member and back. On
 * the client side a name is resolved to a DISPID, the arguments are packed, and the callee's error
 * details are copied out before they are freed. On the server side the table picks an entry by
 * DISPID and call kind and wraps the call's parameters in a DispatchCall. The entry's invoker then
 * loads arguments, runs the member and stores outputs through that object. Whether the member had
 * started decides if a failure is returned as it is or as an exception.
 */
#include "platform/com/dispatch.h"

#include <algorithm>

#include "platform/com/errorinfo.h"

namespace kx::com {
namespace {

char16_t Lower(char16_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c - 'A' + 'a') : c; }

bool NameMatches(const std::string& name, const OLECHAR* s) {
  if (!s) return false;
  std::size_t i = 0;
  for (; s[i]; ++i) {
    if (i >= name.size()) return false;
    // The cast to unsigned char keeps a byte above 0x7F from being sign-extended into a different
    // 16-bit value.
    if (Lower(s[i]) != Lower(static_cast<unsigned char>(name[i]))) return false;
  }
  // Rejects a request that is only a prefix: "Nam" stops at i = 3 while "Name" has size 4.
  return i == name.size();
}

void FillException(EXCEPINFO* e, HRESULT hr) {
  *e = EXCEPINFO{};
  e->scode = hr;
  // Takes the text the member left through the error-info mechanism; without one the strings stay
  // null and only scode tells what failed.
  if (auto text = TakeErrorText()) {
    e->bstrSource = AllocBstr(text->source);
    e->bstrDescription = AllocBstr(text->description);
  }
}

}  // namespace

void ClearExcepInfo(EXCEPINFO* e) {
  if (!e) return;
  SysFreeString(e->bstrSource);
  SysFreeString(e->bstrDescription);
  SysFreeString(e->bstrHelpFile);
  *e = EXCEPINFO{};
}

// ---- DispatchCall ----------------------------------------------------------------

VARIANT* DispatchCall::Arg(UINT i) const {
  if (!params_ || i >= params_->cArgs || !params_->rgvarg) return nullptr;
  // Maps declaration order to the reversed array: with three arguments, index 0 is rgvarg[2] and
  // index 2 is rgvarg[0].
  return &params_->rgvarg[params_->cArgs - 1 - i];
}

bool DispatchCall::IsMissing(UINT i) const {
  VARIANT* a = Arg(i);
  return !a || (a->vt == VT_ERROR && a->scode == DISP_E_PARAMNOTFOUND);
}

void DispatchCall::MarkArg(UINT i) {
  if (arg_err_ && params_ && i < params_->cArgs) *arg_err_ = params_->cArgs - 1 - i;
}

HRESULT DispatchCall::In(UINT i, VARTYPE vt, Variant* out) {
  VARIANT* a = Arg(i);
  if (!a) return DISP_E_PARAMNOTFOUND;
  HRESULT hr = VariantChangeType(out, a, 0, vt);
  if (FAILED(hr)) {
    MarkArg(i);
    // Overflow keeps its own code, as when 70000 is asked for as VT_I2; every other conversion
    // failure is reported as a type mismatch.
    if (hr != DISP_E_OVERFLOW) hr = DISP_E_TYPEMISMATCH;
  }
  return hr;
}

HRESULT DispatchCall::Out(UINT i, Variant&& value) {
  VARIANT* a = Arg(i);
  if (!a || IsMissing(i)) return S_OK;  // the caller did not want it
  if (!(a->vt & VT_BYREF) || !a->byref) {
    MarkArg(i);
    return DISP_E_TYPEMISMATCH;
  }
  VARTYPE target = a->vt & ~VT_BYREF;
  // A VARIANT reference can hold any type, so the value moves in unconverted, after the old
  // content is cleared.
  if (target == VT_VARIANT) {
    HRESULT hr = VariantClear(a->pvarVal);
    if (FAILED(hr)) return hr;
    value.Detach(a->pvarVal);
    return S_OK;
  }
  // Conversion comes before the caller's old content is freed, so a failed conversion leaves that
  // content intact.
  if (value.vt != target) {
    HRESULT hr = value.ChangeType(target);
    if (FAILED(hr)) {
      MarkArg(i);
      return hr;
    }
  }
  if (target & VT_ARRAY) {
    HRESULT hr = SafeArrayDestroy(*a->pparray);
    if (FAILED(hr)) return hr;
    *a->pparray = value.parray;
  } else {
    switch (target) {
      case VT_BSTR:
        SysFreeString(*a->pbstrVal);
        *a->pbstrVal = value.bstrVal;
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (*a->ppunkVal) (*a->ppunkVal)->Release();
        *a->ppunkVal = value.punkVal;
        break;
      case VT_RECORD:
        return DISP_E_TYPEMISMATCH;
      default: {
        std::size_t n = VarTypeSize(target);
        if (n == 0) return DISP_E_BADVARTYPE;
        // Plain scalars own nothing, so copying the bytes is enough and value needs no reset,
        // unlike the pointer cases that reach VariantInit below.
        std::memcpy(a->byref, &value.llVal, n);
        return S_OK;
      }
    }
  }
  VariantInit(&value);  // ownership went to the caller
  return S_OK;
}

void DispatchCall::SetResult(Variant&& value) {
  if (!result_) return;
  VariantClear(result_);
  value.Detach(result_);
}

// ---- binding helpers ---------------------------------------------------------------

namespace detail {

// Guards the raw copies between a VARIANT and a C++ variable: a VT_BOOL hint fits a two-byte
// SHORT, but on a four-byte LONG it yields VT_EMPTY and the binding refuses the call.
VARTYPE ElementSizeCheck(VARTYPE vt, std::size_t size) {
  return VarTypeSize(vt) == size ? vt : VARTYPE(VT_EMPTY);
}

HRESULT LoadInterface(DispatchCall& c, UINT i, VARTYPE, REFIID iid, IUnknown** out) {
  *out = nullptr;
  VARIANT* a = c.Arg(i);
  if (!a) return DISP_E_PARAMNOTFOUND;
  VARTYPE base = a->vt & ~VT_BYREF;
  // A missing, empty or null argument reaches the member as a null interface pointer, not as an
  // error.
  if (c.IsMissing(i) || base == VT_EMPTY || base == VT_NULL) return S_OK;
  Variant v;
  HRESULT hr = c.In(i, VT_UNKNOWN, &v);
  if (FAILED(hr)) return hr;
  if (!v.punkVal) return S_OK;
  // On success the reference that QueryInterface added belongs to the caller of this function; v
  // releases only its own.
  if (FAILED(v.punkVal->QueryInterface(iid, reinterpret_cast<void**>(out)))) {
    c.MarkArg(i);
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT LoadRecord(DispatchCall& c, UINT i, std::size_t size, void** out) {
  *out = nullptr;
  VARIANT* a = c.Arg(i);
  if (!a) return DISP_E_PARAMNOTFOUND;
  if ((a->vt & ~VT_BYREF) != VT_RECORD || !a->pvRecord) {
    c.MarkArg(i);
    return DISP_E_TYPEMISMATCH;
  }
  if (a->pRecInfo) {
    ULONG have = 0;
    if (FAILED(a->pRecInfo->GetSize(&have)) || have != size) {
      c.MarkArg(i);
      return DISP_E_TYPEMISMATCH;
    }
  }
  *out = a->pvRecord;
  return S_OK;
}

HRESULT LoadArraySlot(DispatchCall& c, UINT i, bool retval, SAFEARRAY*** slot, SAFEARRAY** local) {
  *slot = nullptr;
  *local = nullptr;
  if (retval) return S_OK;
  VARIANT* a = c.Arg(i);
  if (!a) return DISP_E_PARAMNOTFOUND;
  if (c.IsMissing(i)) return S_OK;
  if ((a->vt & (VT_BYREF | VT_ARRAY)) == (VT_BYREF | VT_ARRAY) && a->pparray) {
    *slot = a->pparray;  // in/out: the member sees the caller's array
    return S_OK;
  }
  // A VARIANT reference has no array slot to share, so the member fills the local array and
  // FinishArray stores it through Out.
  if (a->vt == (VT_BYREF | VT_VARIANT) && a->pvarVal) return S_OK;
  c.MarkArg(i);
  return DISP_E_TYPEMISMATCH;
}

HRESULT FinishArray(DispatchCall& c, UINT i, bool retval, SAFEARRAY* local) {
  SafeArray owned(local);
  if (!local && !retval) return S_OK;  // written in place (or nothing came back)
  Variant value;
  // A null array has no element type to ask for, so a null result goes out as an array of VARIANT.
  VARTYPE elem = VT_VARIANT;
  if (local) SafeArrayGetVartype(local, &elem);
  value.vt = static_cast<VARTYPE>(VT_ARRAY | elem);
  value.parray = owned.Detach();
  if (retval) {
    c.SetResult(std::move(value));
    return S_OK;
  }
  VARIANT* a = c.Arg(i);
  if (!a || c.IsMissing(i)) return S_OK;
  return c.Out(i, std::move(value));
}

HRESULT LoadScalarOut(DispatchCall& c, UINT i, VARTYPE vt, void* local, std::size_t size) {
  VARIANT* a = c.Arg(i);
  if (!a) return DISP_E_PARAMNOTFOUND;
  if (c.IsMissing(i)) return S_OK;
  if (!(a->vt & VT_BYREF)) {
    c.MarkArg(i);
    return DISP_E_TYPEMISMATCH;
  }
  // In/out parameters see the caller's current value.
  Variant current;
  // A failed conversion is not an error here: the local keeps the zero set by Param::LoadOut and
  // the member still runs.
  if (SUCCEEDED(VariantChangeType(&current, a, 0, vt))) std::memcpy(local, &current.llVal, size);
  return S_OK;
}

}  // namespace detail

// ---- DispatchTableBase -------------------------------------------------------------

HRESULT DispatchTableBase::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                         DISPID* ids) const {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  // Every id is set to unknown first, so after a failure the caller can tell which names were not
  // resolved.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  auto it = std::find_if(members_.begin(), members_.end(),
                         [&](const DispatchMember& m) { return NameMatches(m.name, names[0]); });
  if (it == members_.end()) return DISP_E_UNKNOWNNAME;
  ids[0] = it->dispid;
  // Parameter names are not known to the table.
  return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT DispatchTableBase::Invoke(void* self, DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* excep, UINT* argErr) const {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!params) return E_INVALIDARG;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  const DispatchMember* member = nullptr;
  bool idKnown = false;
  for (const auto& m : members_) {
    if (m.dispid != dispid) continue;
    idKnown = true;
    // A property's get and put entries may share one DISPID, so the scan goes on until an entry
    // also serves the requested kind.
    if (m.flags & flags) {
      member = &m;
      break;
    }
  }
  if (!member) return idKnown ? DISP_E_MEMBERNOTFOUND : DISP_E_MEMBERNOTFOUND;
  bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  if (params->cNamedArgs) {
    // Only the value of a property put comes named.
    if (!put || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_NONAMEDARGS;
  }
  // Initialises without freeing, because the slot may hold garbage; a caller reusing a VARIANT
  // must clear it beforehand, as InvokeById does.
  if (result) VariantInit(result);
  if (put) result = nullptr;  // a put gives no value
  DispatchCall call(flags, params, result, argErr);
  SetErrorInfo(0, nullptr);  // what the member reports is what we pass on
  HRESULT hr = member->invoke(self, call);
  // CallBound sets this mark just before the member runs, so argument errors pass through
  // unchanged. A Custom invoker has to call SetMemberCalled itself if its failures are to become
  // DISP_E_EXCEPTION.
  if (FAILED(hr) && call.MemberCalled()) {
    if (result) VariantClear(result);
    if (!excep) return hr;
    FillException(excep, hr);
    return DISP_E_EXCEPTION;
  }
  return hr;
}

// ---- client side ---------------------------------------------------------------------

HRESULT GetDispId(IDispatch* d, std::u16string_view name, DISPID* id) {
  if (!d || !id) return E_POINTER;
  // The copy supplies the terminating zero and the writable buffer that LPOLESTR needs; a
  // string_view promises neither.
  std::u16string n(name);
  LPOLESTR names[] = {n.data()};
  return d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

HRESULT InvokeById(IDispatch* d, DISPID id, WORD flags, std::vector<Variant> args, Variant* result,
                   DispatchError* error) {
  if (!d) return E_POINTER;
  std::reverse(args.begin(), args.end());  // rgvarg holds the last argument first
  DISPID putId = DISPID_PROPERTYPUT;
  bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  // In a put the new value is the last argument, so after the reversal it is rgvarg[0], the one
  // entry that the single named id describes.
  DISPPARAMS params{args.empty() ? nullptr : args.data(), put ? &putId : nullptr, static_cast<UINT>(args.size()),
                    put && !args.empty() ? 1u : 0u};
  EXCEPINFO excep{};
  // Starts out of range, so if the callee never sets it the check below fails and error->arg stays
  // -1.
  UINT argErr = ~0u;
  Variant local;
  VARIANT* res = result ? static_cast<VARIANT*>(result) : &local;
  if (result) result->Clear();
  HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, put ? nullptr : res, &excep, &argErr);
  if (error) {
    *error = DispatchError{};
    error->hr = hr;
    if (hr == DISP_E_EXCEPTION) {
      // The callee may postpone filling in the texts, so this has to run before they are read.
      if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
      error->scode = excep.scode;
      error->source = std::u16string(BstrView(excep.bstrSource));
      error->description = std::u16string(BstrView(excep.bstrDescription));
    }
    // Turns the rgvarg position back into declaration order: with three arguments, argErr 0
    // becomes 2.
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_OVERFLOW) && argErr < args.size())
      error->arg = static_cast<int>(args.size() - 1 - argErr);
  }
  // Runs after the texts were copied, and on every outcome; the structure started zeroed, so an
  // unfilled one has only null strings to free.
  ClearExcepInfo(&excep);
  return hr;
}

HRESULT InvokeByName(IDispatch* d, std::u16string_view name, WORD flags, std::vector<Variant> args,
                     Variant* result, DispatchError* error) {
  DISPID id;
  HRESULT hr = GetDispId(d, name, &id);
  if (FAILED(hr)) {
    // A failed lookup fills only hr, since no member was called and there is no exception text or
    // argument index.
    if (error) {
      *error = DispatchError{};
      error->hr = hr;
    }
    return hr;
  }
  return InvokeById(d, id, flags, std::move(args), result, error);
}

}  // namespace kx::com
