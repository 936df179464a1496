#pragma once
// The shell's open-document service and the automation model's undo context
// (the members the language service calls).
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/vsip/service_provider.h"

struct IVsUIHierarchy;
struct IVsWindowFrame;
using VSITEMID = ULONG;

inline constexpr GUID LOGVIEWID_Primary = ::kx::com::Guid("00000000-0000-0000-0000-000000000000");

enum __VSIDOFLAGS : DWORD {
  IDO_ActivateIfOpen = 0x1,
};
enum __VSOSPFLAGS : DWORD {
  OSP_LaunchSingleBrowser = 0x1000000,
};

struct IVsUIShellOpenDocument : IUnknown {
  KX_INTERFACE_ID("D07AA6B0-7E4B-4A8F-9C1E-3F5A6B7C8D90", IUnknown);
  // Opens the file in the project that holds it (or as a loose file); gives
  // the document's window frame.
  virtual HRESULT OpenDocumentViaProject(LPCOLESTR pszMkDocument, REFGUID rguidLogicalView,
                                         IServiceProvider** ppSP, IVsUIHierarchy** ppHier, VSITEMID* pitemid,
                                         IVsWindowFrame** ppWindowFrame) = 0;
  // *pfOpen is TRUE when the document is open; with IDO_ActivateIfOpen its
  // window comes to the front.
  virtual HRESULT IsDocumentOpen(IVsUIHierarchy* pHierCaller, VSITEMID itemidCaller, LPCOLESTR pszMkDocument,
                                 REFGUID rguidLogicalView, DWORD grfIDO, IVsUIHierarchy** ppHierOpen,
                                 VSITEMID* pitemidOpen, IVsWindowFrame** ppWindowFrame, BOOL* pfOpen) = 0;
  virtual HRESULT OpenStandardPreviewer(DWORD ospOpenDocPreviewer, LPCOLESTR pszURL, int resolution,
                                        DWORD dwReserved) = 0;
};
inline constexpr GUID SID_SVsUIShellOpenDocument = IVsUIShellOpenDocument::iid;

// Groups edits so that they undo as one step.
struct UndoContext : IUnknown {
  KX_INTERFACE_ID("D8DEC44D-CAF2-4B39-A539-B91AE921BA92", IUnknown);
  virtual HRESULT IsOpen(VARIANT_BOOL* pfOpen) = 0;
  virtual HRESULT Open(LPCOLESTR pszName, VARIANT_BOOL fStrict) = 0;
  virtual HRESULT Close() = 0;
};
inline constexpr GUID SID_SUndoContext = UndoContext::iid;
