#pragma once
// The environment's UI shell: message boxes, tool windows and their frames, the
// window pane a tool window holds, posted commands and the error-info facility.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/vsip/service_provider.h"
#include "platform/win/window.h"

// A pane the environment puts into a window frame.
struct IVsWindowPane : IUnknown {
  KX_INTERFACE_ID("B0834D0F-4B6E-4D8C-9D0B-5BD3AF0F5C11", IUnknown);
  virtual HRESULT SetSite(IServiceProvider* psp) = 0;
  virtual HRESULT CreatePaneWindow(HWND hwndParent, int x, int y, int cx, int cy, HWND* hwnd) = 0;
  virtual HRESULT GetDefaultSize(SIZE* psize) = 0;
  virtual HRESULT ClosePane() = 0;
  virtual HRESULT LoadViewState(IUnknown* pstream) = 0;
  virtual HRESULT SaveViewState(IUnknown* pstream) = 0;
  virtual HRESULT TranslateAccelerator(void* lpmsg) = 0;
};

// Frame properties.
enum VSFPROPID : int {
  VSFPROPID_Type = -3000,
  VSFPROPID_DocView = -3001,         // VT_UNKNOWN: the pane object
  VSFPROPID_Caption = -3004,         // VT_BSTR
  VSFPROPID_GuidPersistenceSlot = -3005,
  VSFPROPID_BitmapResource = -4003,  // VT_I4
  VSFPROPID_BitmapIndex = -4004,     // VT_I4
  VSFPROPID_ExtWindowObject = -5000,
  VSFPROPID_IsVisible = -5001,       // VT_BOOL, read-only
};

enum FRAMECLOSE : DWORD {
  FRAMECLOSE_NoSave = 0,
  FRAMECLOSE_SaveIfDirty = 1,
  FRAMECLOSE_PromptSave = 2,
};

struct IVsWindowFrame : IUnknown {
  KX_INTERFACE_ID("7D2B7E62-4B1E-4C5A-9D9C-3E8E0F5B6A21", IUnknown);
  virtual HRESULT Show() = 0;
  virtual HRESULT Hide() = 0;
  virtual HRESULT IsVisible() = 0;  // S_OK visible, S_FALSE hidden
  virtual HRESULT ShowNoActivate() = 0;
  virtual HRESULT CloseFrame(DWORD grfSaveOptions) = 0;
  virtual HRESULT GetProperty(int propid, VARIANT* pvar) = 0;
  virtual HRESULT SetProperty(int propid, VARIANT var) = 0;
  virtual HRESULT GetGuidProperty(int propid, GUID* pguid) = 0;
  virtual HRESULT SetGuidProperty(int propid, REFGUID rguid) = 0;
};

enum VSCREATETOOLWIN : DWORD {
  CTW_fInitNew = 0x1,
  CTW_fActivateWithProject = 0x2,
  CTW_fActivateWithDocument = 0x4,
  CTW_fForceCreate = 0x8,
  CTW_fToolbarHost = 0x10,
};

enum VSFINDTOOLWIN : DWORD {
  FTW_fFrameOnly = 0x1,
  FTW_fForceCreate = 0x2,
  FTW_fFindFirst = 0x4,
};

enum OLEMSGBUTTON : int {
  OLEMSGBUTTON_OK = 0,
  OLEMSGBUTTON_OKCANCEL = 1,
  OLEMSGBUTTON_ABORTRETRYIGNORE = 2,
  OLEMSGBUTTON_YESNOCANCEL = 3,
  OLEMSGBUTTON_YESNO = 4,
  OLEMSGBUTTON_RETRYCANCEL = 5,
};
enum OLEMSGDEFBUTTON : int {
  OLEMSGDEFBUTTON_FIRST = 0,
  OLEMSGDEFBUTTON_SECOND = 1,
  OLEMSGDEFBUTTON_THIRD = 2,
};
enum OLEMSGICON : int {
  OLEMSGICON_NOICON = 0,
  OLEMSGICON_CRITICAL = 1,
  OLEMSGICON_QUERY = 2,
  OLEMSGICON_WARNING = 3,
  OLEMSGICON_INFO = 4,
};

struct IVsUIShell : IUnknown {
  KX_INTERFACE_ID("B61FC35B-EEBF-4DEC-BFF1-28A2DD43C38F", IUnknown);
  // pnResult receives the answer (IDOK, IDCANCEL, ...). A null title gives the
  // environment's name as the caption.
  virtual HRESULT ShowMessageBox(DWORD dwCompRole, REFCLSID rclsidComp, LPOLESTR pszTitle, LPOLESTR pszText,
                                 LPOLESTR pszHelpFile, DWORD dwHelpContextID, OLEMSGBUTTON msgbtn,
                                 OLEMSGDEFBUTTON msgdefbtn, OLEMSGICON msgicon, BOOL fSysAlert,
                                 LONG* pnResult) = 0;
  // punkTool is the window's object (an IVsWindowPane, or any object the frame
  // holds as it is).
  virtual HRESULT CreateToolWindow(DWORD grfCTW, DWORD dwToolWindowId, IUnknown* punkTool, REFCLSID rclsidTool,
                                   REFGUID rguidPersistenceSlot, REFGUID rguidAutoActivate,
                                   IServiceProvider* psp, LPCOLESTR pszCaption, int* pfDefaultPosition,
                                   IVsWindowFrame** ppWindowFrame) = 0;
  virtual HRESULT FindToolWindow(DWORD grfFTW, REFGUID rguidPersistenceSlot, IVsWindowFrame** ppWindowFrame) = 0;
  // Queues the command for the UI thread's loop and returns at once.
  virtual HRESULT PostExecCommand(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt,
                                  VARIANT* pvaIn) = 0;
  // The error-info facility: the texts of the last failure, shown by ReportErrorInfo.
  virtual HRESULT SetErrorInfo(HRESULT hr, LPCOLESTR pszDescription, DWORD dwReserved, LPCOLESTR pszHelpKeyword,
                               LPCOLESTR pszSource) = 0;
  virtual HRESULT ReportErrorInfo(HRESULT hr) = 0;
  virtual HRESULT GetDialogOwnerHwnd(HWND* phwnd) = 0;
  virtual HRESULT EnableModeless(BOOL fEnable) = 0;
};

inline constexpr GUID SID_SVsUIShell = IVsUIShell::iid;
