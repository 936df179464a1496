#pragma once
// IServiceProvider: how a package reaches the environment's services.
// IProfferService: how a package offers services of its own to the environment.
#include "platform/com/unknown.h"

struct IServiceProvider : IUnknown {
  KX_INTERFACE_ID("6D5140C1-7436-11CE-8034-00AA006009FA", IUnknown);
  virtual HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) = 0;
};

struct IProfferService : IUnknown {
  KX_INTERFACE_ID("CB728B20-F786-11CE-92AD-00AA00A74CD0", IUnknown);
  // The environment asks psp for guidService from then on; the cookie revokes it.
  virtual HRESULT ProfferService(REFGUID guidService, IServiceProvider* psp, DWORD* pdwCookie) = 0;
  virtual HRESULT RevokeService(DWORD dwCookie) = 0;
};

inline constexpr GUID SID_SProfferService = IProfferService::iid;

namespace kx::vsip {

// QueryService for an interface type: kx::vsip::QueryService(sp, SID_X, p.Put()).
template <class T>
HRESULT QueryService(IServiceProvider* sp, REFGUID sid, T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!sp) return E_INVALIDARG;
  return sp->QueryService(sid, ::kx::com::IidOf<T>(), reinterpret_cast<void**>(out));
}

}  // namespace kx::vsip
