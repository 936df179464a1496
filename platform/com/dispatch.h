#pragma once
// IDispatch (late binding by DISPID and by name) with a server-side helper for dual
// interfaces and a client-side helper for callers.
//
// Server side: a dual interface's object derives from Dual<IFoo> and returns a table
// of its members; Invoke unpacks the arguments (rgvarg holds them last-first),
// converts each [in] argument with VariantChangeType, writes [out] arguments passed
// VT_BYREF and returns the last [out] one as the result when the caller left it out.
//
//   class CFoo : public kx::com::Object<kx::com::Dual<IFoo>> {
//     const kx::com::DispatchTable<IFoo>& DispatchMembers() const override {
//       static const kx::com::DispatchTable<IFoo> table{
//           kx::com::Method("hello", 0x60030004, &IFoo::hello),
//           kx::com::PropertyGet("Name", 1, &IFoo::get_Name),
//           kx::com::PropertyPut("Name", 1, &IFoo::put_Name)};
//       return table;
//     }
//     ...
//   };
//
// Parameter types map to VARTYPEs by their C++ type: SHORT VT_I2, LONG/INT VT_I4,
// LONGLONG VT_I8, BYTE VT_UI1, USHORT VT_UI2, ULONG/UINT VT_UI4, FLOAT VT_R4, DOUBLE
// VT_R8, BSTR VT_BSTR, VARIANT (by value), interface pointers VT_UNKNOWN/VT_DISPATCH,
// SAFEARRAY* arrays, pointers to records VT_RECORD. Pointers to these are [out]
// parameters. VARIANT_BOOL is the same C++ type as SHORT, so a member that takes or
// gives one names the type in its hint list: Method("f", 1, &IFoo::f, {VT_BSTR, VT_BOOL}).
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/recordinfo.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// Type information is not provided by this platform; GetTypeInfo answers none.
struct ITypeInfo : IUnknown {
  KX_INTERFACE_ID("00020401-0000-0000-C000-000000000046", IUnknown);
};

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_EVALUATE = -5;
constexpr DISPID DISPID_CONSTRUCTOR = -6;
constexpr DISPID DISPID_DESTRUCTOR = -7;
constexpr DISPID DISPID_COLLECT = -8;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

constexpr LCID LOCALE_NEUTRAL = 0;
constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

struct DISPPARAMS {
  VARIANTARG* rgvarg;         // arguments, last one first
  DISPID* rgdispidNamedArgs;  // DISPIDs of the named arguments (the first cNamedArgs of rgvarg)
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct IDispatch : IUnknown {
  KX_INTERFACE_ID("00020400-0000-0000-C000-000000000046", IUnknown);
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};
using LPDISPATCH = IDispatch*;
inline constexpr IID IID_IDispatch = IDispatch::iid;
inline constexpr IID IID_ITypeInfo = ITypeInfo::iid;

namespace kx::com {

// Frees the BSTRs of an EXCEPINFO and zeroes it.
void ClearExcepInfo(EXCEPINFO* e);

// ---- server side ----------------------------------------------------------------

// One Invoke call as the member invokers see it; indexes are in declaration order.
class DispatchCall {
 public:
  DispatchCall(WORD flags, DISPPARAMS* params, VARIANT* result, UINT* argErr)
      : flags_(flags), params_(params), result_(result), arg_err_(argErr) {}

  WORD Flags() const { return flags_; }
  UINT Count() const { return params_ ? params_->cArgs : 0; }
  // The raw argument (possibly VT_BYREF), or null past the end.
  VARIANT* Arg(UINT i) const;
  // A missing optional argument (VT_ERROR DISP_E_PARAMNOTFOUND) or past the end.
  bool IsMissing(UINT i) const;
  // Converted copy of an [in] argument (VT_BYREF followed). DISP_E_TYPEMISMATCH or
  // DISP_E_OVERFLOW mark the argument in puArgErr; DISP_E_PARAMNOTFOUND when absent.
  HRESULT In(UINT i, VARTYPE vt, Variant* out);
  // Writes a value to an [out] argument passed VT_BYREF, converted to the type the
  // caller's reference has (its old content is freed). Takes ownership of value.
  HRESULT Out(UINT i, Variant&& value);
  // The caller's result slot (may be null); set it with SetResult.
  VARIANT* Result() const { return result_; }
  void SetResult(Variant&& value);
  void MarkArg(UINT i);

  // Whether the member's own code ran (its failure is then an exception, not a
  // binding error).
  void SetMemberCalled() { member_called_ = true; }
  bool MemberCalled() const { return member_called_; }

 private:
  WORD flags_;
  DISPPARAMS* params_;
  VARIANT* result_;
  UINT* arg_err_;
  bool member_called_ = false;
};

using DispatchInvoker = std::function<HRESULT(void* self, DispatchCall& call)>;

struct DispatchMember {
  std::string name;  // ASCII; matched without case
  DISPID dispid;
  WORD flags;        // which DISPATCH_ kinds this entry serves
  DispatchInvoker invoke;
};

// The members of one interface, untyped core.
class DispatchTableBase {
 public:
  explicit DispatchTableBase(std::vector<DispatchMember> members) : members_(std::move(members)) {}
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) const;
  HRESULT Invoke(void* self, DISPID dispid, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, UINT* argErr) const;
  const std::vector<DispatchMember>& Members() const { return members_; }

 protected:
  void AddMember(DispatchMember member) { members_.push_back(std::move(member)); }

 private:
  std::vector<DispatchMember> members_;
};

template <class I>
struct TypedMember {
  DispatchMember member;
};

template <class I>
class DispatchTable : public DispatchTableBase {
 public:
  DispatchTable(std::initializer_list<TypedMember<I>> members) : DispatchTableBase(Unwrap(members)) {}
  // Members that several classes share, followed by the class's own.
  DispatchTable(const std::vector<TypedMember<I>>& shared, std::initializer_list<TypedMember<I>> own)
      : DispatchTableBase(Unwrap(shared)) {
    for (const auto& m : own) AddMember(m.member);
  }

 private:
  template <class List>
  static std::vector<DispatchMember> Unwrap(const List& ms) {
    std::vector<DispatchMember> out;
    for (const auto& m : ms) out.push_back(m.member);
    return out;
  }
};

// Serves IDispatch for a dual interface I from the derived class's table.
template <class I>
class Dual : public I {
 public:
  using kx_entry_interface = I;

  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override {
    return DispatchMembers().GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override {
    return DispatchMembers().Invoke(static_cast<I*>(this), id, riid, lcid, flags, params, result, excep, argErr);
  }

 protected:
  virtual const DispatchTable<I>& DispatchMembers() const = 0;
};

namespace detail {

VARTYPE ElementSizeCheck(VARTYPE vt, std::size_t size);  // vt when it has that size, else VT_EMPTY

template <class T>
constexpr bool kIsScalar = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <class T>
constexpr VARTYPE NaturalVt() {
  if constexpr (std::is_same_v<T, SHORT>) return VT_I2;
  else if constexpr (std::is_same_v<T, LONG>) return VT_I4;
  else if constexpr (std::is_same_v<T, LONGLONG>) return VT_I8;
  else if constexpr (std::is_same_v<T, CHAR> || std::is_same_v<T, signed char>) return VT_I1;
  else if constexpr (std::is_same_v<T, BYTE>) return VT_UI1;
  else if constexpr (std::is_same_v<T, USHORT>) return VT_UI2;
  else if constexpr (std::is_same_v<T, ULONG>) return VT_UI4;
  else if constexpr (std::is_same_v<T, ULONGLONG>) return VT_UI8;
  else if constexpr (std::is_same_v<T, FLOAT>) return VT_R4;
  else if constexpr (std::is_same_v<T, DOUBLE>) return VT_R8;
  else return VT_EMPTY;
}

template <class J>
constexpr VARTYPE InterfaceVt() {
  if constexpr (std::is_base_of_v<IDispatch, J>) return VT_DISPATCH;
  else return VT_UNKNOWN;
}

HRESULT LoadInterface(DispatchCall& c, UINT i, VARTYPE vt, REFIID iid, IUnknown** out);
HRESULT LoadRecord(DispatchCall& c, UINT i, std::size_t size, void** out);
HRESULT LoadArraySlot(DispatchCall& c, UINT i, bool retval, SAFEARRAY*** slot, SAFEARRAY** local);
HRESULT FinishArray(DispatchCall& c, UINT i, bool retval, SAFEARRAY* local);
HRESULT LoadScalarOut(DispatchCall& c, UINT i, VARTYPE vt, void* local, std::size_t size);

// Holds one argument for the duration of a call.
template <class T>
class Param {
 public:
  using Bare = std::remove_cv_t<std::remove_pointer_t<T>>;
  static constexpr bool kInterfaceIn = std::is_pointer_v<T> && std::is_base_of_v<IUnknown, Bare>;
  static constexpr bool kRecord = std::is_pointer_v<T> && std::is_class_v<Bare> &&
                                  !std::is_same_v<Bare, VARIANT> && !std::is_same_v<Bare, SAFEARRAY> &&
                                  !std::is_base_of_v<IUnknown, Bare>;
  static constexpr bool kOut = std::is_pointer_v<T> && !std::is_same_v<T, BSTR> &&
                               !std::is_same_v<T, LPCOLESTR> && !std::is_same_v<T, SAFEARRAY*> &&
                               !kInterfaceIn && !kRecord && !std::is_const_v<std::remove_pointer_t<T>>;
  // Whether this parameter may stand for the result when the caller leaves it out.
  static constexpr bool kRetvalCapable = kOut;

  HRESULT Load(DispatchCall& c, UINT i, VARTYPE hint, bool retval) {
    index_ = i;
    retval_ = retval;
    if constexpr (kIsScalar<T>) {
      VARTYPE vt = hint ? hint : NaturalVt<T>();
      if (ElementSizeCheck(vt, sizeof(T)) == VT_EMPTY) return DISP_E_BADVARTYPE;
      return c.In(i, vt, &v_);
    } else if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, LPCOLESTR>) {
      return c.In(i, VT_BSTR, &v_);
    } else if constexpr (std::is_same_v<T, VARIANT>) {
      VARIANT* a = c.Arg(i);
      if (!a) return DISP_E_PARAMNOTFOUND;
      // By value: the callee sees the caller's value without owning it.
      return VariantCopyInd(&v_, a);
    } else if constexpr (std::is_same_v<T, SAFEARRAY*>) {
      HRESULT hr = c.In(i, static_cast<VARTYPE>(VT_ARRAY | VT_VARIANT), &v_);
      if (FAILED(hr)) {
        // Arrays of any element type are taken as they are.
        VARIANT* a = c.Arg(i);
        if (a && (a->vt & VT_ARRAY)) return VariantCopyInd(&v_, a);
      }
      return hr;
    } else if constexpr (kInterfaceIn) {
      using J = Bare;
      return LoadInterface(c, i, InterfaceVt<J>(), IidOf<J>(), reinterpret_cast<IUnknown**>(iface_.Put()));
    } else if constexpr (kRecord) {
      return LoadRecord(c, i, sizeof(std::remove_pointer_t<T>), &record_);
    } else {
      return LoadOut(c, i, hint, retval);
    }
  }

  T Get() {
    if constexpr (kIsScalar<T>) {
      T t;
      std::memcpy(&t, &v_.llVal, sizeof(T));
      return t;
    } else if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, LPCOLESTR>) {
      return v_.bstrVal;
    } else if constexpr (std::is_same_v<T, VARIANT>) {
      return static_cast<const VARIANT&>(v_);
    } else if constexpr (std::is_same_v<T, SAFEARRAY*>) {
      return v_.parray;
    } else if constexpr (kInterfaceIn) {
      return static_cast<T>(static_cast<IUnknown*>(iface_.Get()));
    } else if constexpr (kRecord) {
      return static_cast<T>(record_);
    } else {
      return GetOut();
    }
  }

  // After the member succeeded: hand [out] values to the caller.
  HRESULT Finish(DispatchCall& c) {
    if constexpr (kOut) return FinishOut(c);
    else return S_OK;
  }

 private:
  using Pointee = std::remove_pointer_t<T>;

  HRESULT LoadOut(DispatchCall& c, UINT i, VARTYPE hint, bool retval) {
    if constexpr (std::is_same_v<Pointee, SAFEARRAY*>) {
      return LoadArraySlot(c, i, retval, &array_slot_, &array_local_);
    } else if constexpr (kIsScalar<Pointee>) {
      out_vt_ = hint ? hint : NaturalVt<Pointee>();
      if (ElementSizeCheck(out_vt_, sizeof(Pointee)) == VT_EMPTY) return DISP_E_BADVARTYPE;
      std::memset(&scalar_, 0, sizeof scalar_);
      return retval ? S_OK : LoadScalarOut(c, i, out_vt_, &scalar_, sizeof(Pointee));
    } else {
      return retval ? S_OK : CheckRef(c, i);
    }
  }
  static HRESULT CheckRef(DispatchCall& c, UINT i) {
    VARIANT* a = c.Arg(i);
    if (!a) return DISP_E_PARAMNOTFOUND;
    if (c.IsMissing(i)) return S_OK;
    if (!(a->vt & VT_BYREF)) {
      c.MarkArg(i);
      return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
  }

  T GetOut() {
    if constexpr (std::is_same_v<Pointee, SAFEARRAY*>) {
      return array_slot_ ? array_slot_ : &array_local_;
    } else if constexpr (kIsScalar<Pointee>) {
      return &scalar_;
    } else if constexpr (std::is_same_v<Pointee, BSTR>) {
      return &bstr_;
    } else if constexpr (std::is_same_v<Pointee, VARIANT>) {
      return &out_var_;
    } else {
      static_assert(std::is_pointer_v<Pointee> && std::is_base_of_v<IUnknown, std::remove_pointer_t<Pointee>>,
                    "unsupported parameter type for dispatch binding");
      return reinterpret_cast<T>(out_iface_.Put());
    }
  }

  HRESULT FinishOut(DispatchCall& c) {
    Variant value;
    if constexpr (std::is_same_v<Pointee, SAFEARRAY*>) {
      return FinishArray(c, index_, retval_, array_slot_ ? nullptr : std::exchange(array_local_, nullptr));
    } else if constexpr (kIsScalar<Pointee>) {
      value.vt = out_vt_;
      std::memcpy(&value.llVal, &scalar_, sizeof(Pointee));
    } else if constexpr (std::is_same_v<Pointee, BSTR>) {
      value.vt = VT_BSTR;
      value.bstrVal = std::exchange(bstr_, nullptr);
    } else if constexpr (std::is_same_v<Pointee, VARIANT>) {
      value = std::move(out_var_);
    } else {
      using J = std::remove_pointer_t<Pointee>;
      value.vt = InterfaceVt<J>();
      value.punkVal = out_iface_.Detach();
    }
    if (retval_) {
      c.SetResult(std::move(value));
      return S_OK;
    }
    return c.Out(index_, std::move(value));
  }

  UINT index_ = 0;
  bool retval_ = false;
  Variant v_;
  ComPtr<IUnknown> iface_;
  void* record_ = nullptr;
  // [out] storage
  VARTYPE out_vt_ = VT_EMPTY;
  std::conditional_t<kIsScalar<Pointee>, Pointee, char> scalar_{};
  BSTR bstr_ = nullptr;
  Variant out_var_;
  ComPtr<IUnknown> out_iface_;
  SAFEARRAY** array_slot_ = nullptr;
  SAFEARRAY* array_local_ = nullptr;

 public:
  Param() = default;
  Param(const Param&) = delete;
  ~Param() {
    SysFreeString(bstr_);
    if (array_local_) SafeArrayDestroy(array_local_);
  }
};

template <class I, class... Args, std::size_t... N>
HRESULT CallBound(HRESULT (I::*fn)(Args...), const std::vector<VARTYPE>& hints, void* self, DispatchCall& c,
                  std::index_sequence<N...>) {
  constexpr UINT kParams = sizeof...(Args);
  std::tuple<Param<Args>...> params;
  UINT given = c.Count();
  bool retval = false;
  if constexpr (kParams > 0) {
    using Last = std::tuple_element_t<kParams - 1, std::tuple<Args...>>;
    if (given + 1 == kParams && Param<Last>::kRetvalCapable) retval = true;
  }
  if (given != kParams && !retval) return DISP_E_BADPARAMCOUNT;
  HRESULT hr = S_OK;
  [[maybe_unused]] auto load = [&](auto& p, UINT i) {
    if (SUCCEEDED(hr)) hr = p.Load(c, i, i < hints.size() ? hints[i] : VARTYPE(VT_EMPTY), retval && i + 1 == kParams);
  };
  (load(std::get<N>(params), static_cast<UINT>(N)), ...);
  if (FAILED(hr)) return hr;
  c.SetMemberCalled();
  hr = (static_cast<I*>(self)->*fn)(std::get<N>(params).Get()...);
  if (FAILED(hr)) return hr;
  HRESULT fin = S_OK;
  [[maybe_unused]] auto finish = [&](auto& p) {
    HRESULT h = p.Finish(c);
    if (FAILED(h) && SUCCEEDED(fin)) fin = h;
  };
  (finish(std::get<N>(params)), ...);
  return FAILED(fin) ? fin : hr;
}

}  // namespace detail

// Binds an interface method; hints (by position, VT_EMPTY = by C++ type) name the
// VARTYPE where the C++ type is ambiguous (VT_BOOL for VARIANT_BOOL).
template <class I, class... Args>
TypedMember<I> Method(std::string name, DISPID dispid, HRESULT (I::*fn)(Args...),
                      std::vector<VARTYPE> hints = {}, WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
  DispatchInvoker inv = [fn, hints = std::move(hints)](void* self, DispatchCall& c) {
    return detail::CallBound(fn, hints, self, c, std::index_sequence_for<Args...>{});
  };
  return {DispatchMember{std::move(name), dispid, flags, std::move(inv)}};
}
template <class I, class... Args>
TypedMember<I> PropertyGet(std::string name, DISPID dispid, HRESULT (I::*fn)(Args...),
                           std::vector<VARTYPE> hints = {}) {
  return Method(std::move(name), dispid, fn, std::move(hints), DISPATCH_PROPERTYGET);
}
template <class I, class... Args>
TypedMember<I> PropertyPut(std::string name, DISPID dispid, HRESULT (I::*fn)(Args...),
                           std::vector<VARTYPE> hints = {}) {
  return Method(std::move(name), dispid, fn, std::move(hints), DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
}
// A hand-written invoker for members the binding cannot express.
template <class I>
TypedMember<I> Custom(std::string name, DISPID dispid, WORD flags, std::function<HRESULT(I*, DispatchCall&)> fn) {
  DispatchInvoker inv = [fn = std::move(fn)](void* self, DispatchCall& c) { return fn(static_cast<I*>(self), c); };
  return {DispatchMember{std::move(name), dispid, flags, std::move(inv)}};
}

// ---- client side ----------------------------------------------------------------

// What a failed call reported: the HRESULT, the argument index (declaration order)
// of a bad argument, and the EXCEPINFO texts of an exception.
struct DispatchError {
  HRESULT hr = S_OK;
  SCODE scode = S_OK;
  int arg = -1;
  std::u16string source;
  std::u16string description;
};

HRESULT GetDispId(IDispatch* d, std::u16string_view name, DISPID* id);
// args in declaration order; VT_BYREF arguments (Variant::ByRef) receive [out] values.
HRESULT InvokeById(IDispatch* d, DISPID id, WORD flags, std::vector<Variant> args, Variant* result = nullptr,
                   DispatchError* error = nullptr);
HRESULT InvokeByName(IDispatch* d, std::u16string_view name, WORD flags, std::vector<Variant> args,
                     Variant* result = nullptr, DispatchError* error = nullptr);
inline HRESULT CallMethod(IDispatch* d, std::u16string_view name, std::vector<Variant> args = {},
                          Variant* result = nullptr, DispatchError* error = nullptr) {
  return InvokeByName(d, name, DISPATCH_METHOD, std::move(args), result, error);
}
inline HRESULT GetProperty(IDispatch* d, std::u16string_view name, Variant* result, DispatchError* error = nullptr) {
  return InvokeByName(d, name, DISPATCH_PROPERTYGET, {}, result, error);
}
inline HRESULT PutProperty(IDispatch* d, std::u16string_view name, Variant value, DispatchError* error = nullptr) {
  std::vector<Variant> args;
  args.push_back(std::move(value));
  return InvokeByName(d, name, DISPATCH_PROPERTYPUT, std::move(args), nullptr, error);
}

}  // namespace kx::com
