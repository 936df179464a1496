#pragma once
// The environment's status bar: a text and a small animation.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// Animations the status bar knows (the VT_I2 of Animation's icon).
enum SBAI_Index : SHORT {
  SBAI_General = 0,
  SBAI_Print = 1,
  SBAI_Save = 2,
  SBAI_Deploy = 3,
  SBAI_Synch = 4,
  SBAI_Build = 5,
  SBAI_Find = 6,
};

struct IVsStatusbar : IUnknown {
  KX_INTERFACE_ID("42F6D3A1-6B3C-4E2D-9A8F-0D1E5C7B4A41", IUnknown);
  virtual HRESULT Clear() = 0;
  virtual HRESULT SetText(LPCOLESTR pszText) = 0;
  virtual HRESULT GetText(BSTR* pbstrText) = 0;
  // Switches one animation on or off; pvIcon holds its SBAI_Index (VT_I2).
  virtual HRESULT Animation(BOOL fOnOff, VARIANT* pvIcon) = 0;
  virtual HRESULT Progress(DWORD* pdwCookie, BOOL fInProgress, LPCOLESTR pwszLabel, ULONG nComplete,
                           ULONG nTotal) = 0;
  virtual HRESULT IsFrozen(BOOL* pfFrozen) = 0;
  virtual HRESULT FreezeOutput(BOOL fFreeze) = 0;
};

inline constexpr GUID SID_SVsStatusbar = IVsStatusbar::iid;
