/*
 * Pure interfaces through which text reaches the Output window: a client gets a pane from the
 * window by GUID, then writes to, shows or clears it through the pane itself.
 */
#pragma once
// The environment's Output window and its panes.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

struct IVsOutputWindowPane : IUnknown {
  KX_INTERFACE_ID("9D9D3E8C-7A0B-4F1C-8E5B-2C0A1E6F3D31", IUnknown);
  virtual HRESULT OutputString(LPCOLESTR pszOutputString) = 0;
  virtual HRESULT Activate() = 0;
  virtual HRESULT Hide() = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT GetName(BSTR* pbstrPaneName) = 0;
  virtual HRESULT SetName(LPCOLESTR pszPaneName) = 0;
  // The same as OutputString, callable from any thread.
  virtual HRESULT OutputStringThreadSafe(LPCOLESTR pszOutputString) = 0;
};

struct IVsOutputWindow : IUnknown {
  KX_INTERFACE_ID("533FAD11-FE7F-41EE-A381-8B67792CD692", IUnknown);
  virtual HRESULT GetPane(REFGUID rguidPane, IVsOutputWindowPane** ppPane) = 0;
  // Returns no pane pointer, so a caller that wants to write follows with GetPane on the same
  // GUID.
  virtual HRESULT CreatePane(REFGUID rguidPane, LPCOLESTR pszPaneName, BOOL fInitVisible,
                             BOOL fClearWithSolution) = 0;
  virtual HRESULT DeletePane(REFGUID rguidPane) = 0;
};

// Reuses the interface id, so changing that id changes the service identifier too.
inline constexpr GUID SID_SVsOutputWindow = IVsOutputWindow::iid;
