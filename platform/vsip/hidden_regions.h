#pragma once
// Hidden (outlining) regions: spans of a buffer that the user can collapse to
// a banner, kept per buffer in a hidden-text session.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/vsip/text_lines.h"

enum HIDDEN_REGION_STATE : DWORD { hrsDefault = 0, hrsExpanded = 1 };
enum HIDDEN_REGION_TYPE : int { hrtConcealed = 0, hrtCollapsible = 1 };

struct NewHiddenRegion {
  int iType;  // HIDDEN_REGION_TYPE
  DWORD dwBehavior;
  DWORD dwState;  // HIDDEN_REGION_STATE
  TextSpan tsHiddenText;
  LPCOLESTR pszBanner;
  DWORD dwClient;
};

struct IVsHiddenRegion : IUnknown {
  KX_INTERFACE_ID("E2A5C3F4-4D6B-4A8C-8E9F-3B4C5D6E7F88", IUnknown);
  virtual HRESULT GetType(int* piHiddenRegionType) = 0;
  virtual HRESULT GetState(DWORD* dwState) = 0;
  virtual HRESULT SetState(DWORD dwState, DWORD dwUpdateFlags) = 0;
  virtual HRESULT GetSpan(TextSpan* pSpan) = 0;
  virtual HRESULT SetSpan(const TextSpan* pSpan) = 0;
  virtual HRESULT GetBanner(BSTR* pbstrBanner) = 0;
  virtual HRESULT GetClientData(DWORD* pdwData) = 0;
  virtual HRESULT Remove() = 0;
};

struct IVsEnumHiddenRegions : IUnknown {
  KX_INTERFACE_ID("F3B6D4A5-5E7C-4B9D-9FA0-4C5D6E7F8099", IUnknown);
  virtual HRESULT Next(ULONG cEl, IVsHiddenRegion** ppOut, ULONG* pcElFetched) = 0;
  virtual HRESULT Reset() = 0;
};

enum FIND_HIDDEN_REGION_FLAGS : DWORD {
  FHR_ALL_REGIONS = 0x0,
  FHR_BY_CLIENT_DATA = 0x1,
  FHR_INTERSECTS_SPAN = 0x2,
};

struct IVsHiddenTextSession : IUnknown {
  KX_INTERFACE_ID("A4C7E5B6-6F8D-4CA0-A0B1-5D6E7F8091AA", IUnknown);
  virtual HRESULT AddHiddenRegions(DWORD dwUpdateFlags, LONG cRegions, const NewHiddenRegion* rgHidReg,
                                   IVsEnumHiddenRegions** ppEnum) = 0;
  // Regions in span order; with FHR_INTERSECTS_SPAN only those meeting pSpan,
  // with FHR_BY_CLIENT_DATA only those with that client data.
  virtual HRESULT EnumHiddenRegions(DWORD dwFindFlags, DWORD dwCookie, const TextSpan* pSpan,
                                    IVsEnumHiddenRegions** ppEnum) = 0;
  virtual HRESULT UnadviseClient() = 0;
  virtual HRESULT Terminate() = 0;
};

// On the text manager: the hidden-text session of a buffer.
struct IVsHiddenTextManager : IUnknown {
  KX_INTERFACE_ID("B5D8F6C7-7A9E-4DB1-B1C2-6E7F8091A2BB", IUnknown);
  // S_FALSE and null when the buffer has none yet.
  virtual HRESULT GetHiddenTextSession(IUnknown* punkBuffer, IVsHiddenTextSession** ppSession) = 0;
  virtual HRESULT CreateHiddenTextSession(DWORD dwFlags, IUnknown* punkBuffer, IUnknown* pClient,
                                          IVsHiddenTextSession** ppSession) = 0;
};
