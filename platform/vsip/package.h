#pragma once
// IVsPackage: what the environment calls on a package it has loaded, and the
// record a package fills for a Tools/Options page.
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/vsip/service_provider.h"
#include "platform/win/resources.h"
#include "platform/win/window.h"

using DLGPROC = std::intptr_t (*)(HWND, UINT, WPARAM, LPARAM);
struct VSPROPSHEETPAGE;
using LPFNPSPCALLBACK = UINT (*)(HWND, UINT, VSPROPSHEETPAGE*);

struct VSPROPSHEETPAGE {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  WORD wTemplateId;
  const void* pTemplate;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACK pfnCallback;
  UINT* pcRefParent;
  DWORD dwReserved;
  WORD wSplitterPos;
};

// A property page's notifications (WM_NOTIFY, lparam = NMHDR*).
struct NMHDR {
  HWND hwndFrom;
  std::uintptr_t idFrom;
  UINT code;
};
inline constexpr UINT PSN_APPLY = static_cast<UINT>(-202);
inline constexpr std::intptr_t PSNRET_NOERROR = 0;
inline constexpr std::intptr_t PSNRET_INVALID = 1;

struct IVsPackage : IUnknown {
  KX_INTERFACE_ID("D5A7A81F-9F6C-4F5D-8B1F-0B5D3C5A2E10", IUnknown);
  virtual HRESULT SetSite(IServiceProvider* psp) = 0;
  virtual HRESULT QueryClose(BOOL* pfCanClose) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetAutomationObject(LPCOLESTR pszPropName, IDispatch** ppDisp) = 0;
  virtual HRESULT CreateTool(REFGUID rguidPersistenceSlot) = 0;
  virtual HRESULT ResetDefaults(DWORD grfFlags) = 0;
  virtual HRESULT GetPropertyPage(REFGUID rguidPage, VSPROPSHEETPAGE* ppage) = 0;
};
