#pragma once
// IServiceProvider: how a package reaches the environment's services.
#include "platform/com/unknown.h"

struct IServiceProvider : IUnknown {
  KX_INTERFACE_ID("6D5140C1-7436-11CE-8034-00AA006009FA", IUnknown);
  virtual HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) = 0;
};
