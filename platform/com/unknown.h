#pragma once
// IUnknown and the interface-identity mechanism every interface uses.
//
// An interface is an abstract class of pure virtual methods in slot order, with no
// virtual destructor (objects die in Release), deriving from exactly one base
// interface. Each one names its IID and its base inside the class:
//
//   struct IRequester : IDispatch {
//     KX_INTERFACE_ID("5E7B21C7-5CCE-4602-AC51-7046F50B1844", IDispatch);
//     virtual HRESULT hello(LONG* pValue) = 0;
//   };
//
// so that kx::com::IidOf<IRequester>() gives the IID and QueryInterface helpers can
// walk the chain IRequester -> IDispatch -> IUnknown.
#include <type_traits>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/types.h"

// Declares the interface's IID and its base interface. The member function is only
// ever named in decltype: it lets IidOf<T>() check that T itself (not just a base of
// T) declared an IID. It adds nothing to the object layout.
#define KX_INTERFACE_ID(iid_text, Base)                      \
  static constexpr GUID iid = ::kx::com::Guid(iid_text);     \
  using base_interface = Base;                               \
  auto kx_interface_self() -> decltype(this)

struct IUnknown {
  KX_INTERFACE_ID("00000000-0000-0000-C000-000000000046", void);
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

using LPUNKNOWN = IUnknown*;

namespace kx::com {

template <class T>
concept Interface = requires(T& t) {
  { T::iid } -> std::convertible_to<const GUID&>;
  typename T::base_interface;
  t.kx_interface_self();
};

// The IID of an interface; a compile error when T did not declare its own.
template <class T>
constexpr const GUID& IidOf() {
  static_assert(Interface<T>, "not an interface (missing KX_INTERFACE_ID)");
  static_assert(std::is_same_v<std::remove_pointer_t<decltype(std::declval<T&>().kx_interface_self())>, T>,
                "interface does not declare its own KX_INTERFACE_ID");
  return T::iid;
}

// True when riid names T or one of T's base interfaces.
template <class T>
constexpr bool ChainHasIid(REFIID riid) {
  if constexpr (std::is_void_v<T>) {
    return false;
  } else {
    return riid == IidOf<T>() || ChainHasIid<typename T::base_interface>(riid);
  }
}

}  // namespace kx::com

inline constexpr IID IID_IUnknown = IUnknown::iid;
inline constexpr IID IID_NULL = GUID_NULL;

// Standard spelling of the out-parameter pair used with QueryInterface and friends.
#define KX_IID_PPV_ARGS(pp) ::kx::com::IidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), reinterpret_cast<void**>(pp)
