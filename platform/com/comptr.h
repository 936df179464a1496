#pragma once
// ComPtr<T>: owns one reference to an interface.
//   ComPtr<IFoo> p(raw);        // AddRefs raw
//   p.Attach(raw);              // takes over a reference the caller owned
//   obj->GetThing(p.Put());     // releases what p held, gives T** for an out param
//                               // (&p stays the ComPtr's own address)
//   ComPtr<IBar> b = p.As<IBar>();  // QueryInterface; null when not supported
#include <cstddef>
#include <memory>
#include <utility>

#include "platform/com/unknown.h"

namespace kx::com {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  ComPtr(T* p) noexcept : p_(p) { if (p_) p_->AddRef(); }
  ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<T*>(o.Get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& o) noexcept : p_(o.Detach()) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& o) noexcept { ComPtr(o).Swap(*this); return *this; }
  ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).Swap(*this); return *this; }
  ComPtr& operator=(T* p) noexcept { ComPtr(p).Swap(*this); return *this; }
  ComPtr& operator=(std::nullptr_t) noexcept { Reset(); return *this; }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Releases the held reference (if any).
  void Reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Takes ownership of a reference without AddRef.
  void Attach(T* p) noexcept {
    Reset();
    p_ = p;
  }
  // Gives up ownership without Release.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }

  // For out parameters: releases what is held and returns the slot to fill.
  T** Put() noexcept {
    Reset();
    return &p_;
  }
  void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
  // The slot without releasing, for in/out parameters.
  T* const* GetAddressOf() const noexcept { return &p_; }

  // Hands out a new reference (null-safe).
  HRESULT CopyTo(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  template <class U>
  HRESULT As(ComPtr<U>* out) const noexcept {
    if (!out) return E_POINTER;
    if (!p_) { out->Reset(); return E_POINTER; }
    return p_->QueryInterface(IidOf<U>(), out->PutVoid());
  }
  template <class U>
  ComPtr<U> As() const noexcept {
    ComPtr<U> r;
    As(std::addressof(r));
    return r;
  }

  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Takes ownership of a fresh reference (e.g. from `new Object`).
template <class T>
ComPtr<T> AttachPtr(T* p) noexcept {
  ComPtr<T> r;
  r.Attach(p);
  return r;
}

// Whether two interface pointers belong to the same object (COM identity rule).
inline bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  ComPtr<IUnknown> ua, ub;
  if (FAILED(a->QueryInterface(IID_IUnknown, ua.PutVoid()))) return false;
  if (FAILED(b->QueryInterface(IID_IUnknown, ub.PutVoid()))) return false;
  return ua.Get() == ub.Get();
}

}  // namespace kx::com
