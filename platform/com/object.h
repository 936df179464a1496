#pragma once
// kx::com::Object<Ifaces...>: the reference count, QueryInterface and deletion on last
// Release for a class that implements the listed interfaces.
//
//   class CThing : public kx::com::Object<IThing, IOther> {
//     HRESULT DoIt() override;   // IThing's own methods
//   };
//   kx::com::ComPtr<IThing> t = kx::com::Make<CThing>();
//
// QueryInterface answers IUnknown, each listed interface and every base interface of
// each (IRequester also answers IDispatch). IUnknown is always the first listed
// interface's pointer, as the identity rule requires. A new object starts with one
// reference, owned by whoever called new (Make attaches it to a ComPtr).
//
// Every live Object counts in its own shared library's ModuleLock, which is what that
// library's DllCanUnloadNow reports. The members are hidden so that each library keeps
// its own count even when two libraries instantiate the same Object<...>.
#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/comptr.h"
#include "platform/com/unknown.h"

#define KX_MODULE_LOCAL __attribute__((visibility("hidden")))

// For a component library's exported entry points (DllGetClassObject and friends).
#define KX_COM_EXPORT extern "C" __attribute__((visibility("default")))

namespace kx::com {

namespace detail {
KX_MODULE_LOCAL inline std::atomic<long> module_lock_count{0};
}  // namespace detail

// Live objects plus server locks of the current shared library (or executable).
class ModuleLock {
 public:
  KX_MODULE_LOCAL ModuleLock() noexcept { Lock(); }
  KX_MODULE_LOCAL ~ModuleLock() { Unlock(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;

  KX_MODULE_LOCAL static void Lock() noexcept { detail::module_lock_count.fetch_add(1); }
  KX_MODULE_LOCAL static void Unlock() noexcept { detail::module_lock_count.fetch_sub(1); }
  KX_MODULE_LOCAL static long Count() noexcept { return detail::module_lock_count.load(); }
  // What DllCanUnloadNow returns: S_OK when nothing is alive, else S_FALSE.
  KX_MODULE_LOCAL static HRESULT CanUnloadNow() noexcept { return Count() == 0 ? S_OK : S_FALSE; }
};

// An entry of an Object's list may be a helper class (such as Dual<I>) standing for
// an interface; it says which by `using kx_entry_interface = I;`.
template <class T, class = void>
struct EntryInterface {
  using type = T;
};
template <class T>
struct EntryInterface<T, std::void_t<typename T::kx_entry_interface>> {
  using type = typename T::kx_entry_interface;
};
template <class T>
using EntryInterfaceT = typename EntryInterface<T>::type;

template <class First, class... Rest>
class Object : public First, public Rest... {
 public:
  KX_MODULE_LOCAL Object() noexcept { ModuleLock::Lock(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  KX_MODULE_LOCAL virtual ~Object() { ModuleLock::Unlock(); }

  KX_MODULE_LOCAL HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IUnknown* found = nullptr;
    if (riid == IID_IUnknown) {
      found = GetUnknown();
    } else {
      found = Find<First, Rest...>(riid);
      if (!found) found = static_cast<IUnknown*>(QueryOtherInterface(riid));
    }
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    *ppv = found;
    return S_OK;
  }
  KX_MODULE_LOCAL ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
  KX_MODULE_LOCAL ULONG Release() override {
    ULONG n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }

  // The object's identity (first interface's IUnknown); no reference added.
  KX_MODULE_LOCAL IUnknown* GetUnknown() noexcept {
    return static_cast<IUnknown*>(static_cast<EntryInterfaceT<First>*>(static_cast<First*>(this)));
  }

 protected:
  // Override to answer further IIDs (tear-offs, forwarding); return an interface
  // pointer without AddRef, or null. QueryInterface adds the reference.
  KX_MODULE_LOCAL virtual void* QueryOtherInterface(REFIID) { return nullptr; }

 private:
  template <class E, class... More>
  KX_MODULE_LOCAL IUnknown* Find(REFIID riid) noexcept {
    using I = EntryInterfaceT<E>;
    // The whole base chain shares the entry's address (single inheritance).
    if (ChainHasIid<I>(riid)) return static_cast<IUnknown*>(static_cast<I*>(static_cast<E*>(this)));
    if constexpr (sizeof...(More) > 0) return Find<More...>(riid);
    return nullptr;
  }

  std::atomic<ULONG> refs_{1};
};

// Creates an object and hands its first reference to a ComPtr.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
  return AttachPtr(new T(std::forward<Args>(args)...));
}

// Creates an object and queries it for riid (the usual CreateInstance body).
template <class T, class... Args>
HRESULT MakeAndQuery(REFIID riid, void** ppv, Args&&... args) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  T* obj = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!obj) return E_OUTOFMEMORY;
  HRESULT hr = obj->QueryInterface(riid, ppv);
  obj->Release();
  return hr;
}

}  // namespace kx::com
