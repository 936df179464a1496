#pragma once
// The environment's local registry service: creates registered classes for a
// package (just the member the packages call).
#include "platform/com/unknown.h"

struct ILocalRegistry : IUnknown {
  KX_INTERFACE_ID("C3233AE9-ED7D-4EF3-8262-63601667701F", IUnknown);
  // dwFlags is a CLSCTX value.
  virtual HRESULT CreateInstance(CLSID clsid, IUnknown* punkOuter, REFIID riid, DWORD dwFlags,
                                 void** ppvObj) = 0;
};

// The service identifier under which the environment offers ILocalRegistry.
inline constexpr GUID SID_SLocalRegistry = ::kx::com::Guid("F7DFD836-5D73-40FF-87CA-4402E4429447");
