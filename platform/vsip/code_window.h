#pragma once
// A code window: a buffer with its views, and the language's manager of it.
#include "platform/com/unknown.h"
#include "platform/vsip/text_lines.h"
#include "platform/vsip/text_view.h"

struct IVsCodeWindow : IUnknown {
  KX_INTERFACE_ID("C7F1A2B4-6E3D-4B8F-9A41-2D5E7C8B1F03", IUnknown);
  virtual HRESULT GetBuffer(IVsTextLines** ppBuffer) = 0;
  virtual HRESULT GetPrimaryView(IVsTextView** ppView) = 0;
  // S_FALSE and null when the window is not split.
  virtual HRESULT GetSecondaryView(IVsTextView** ppView) = 0;
};

// Made by the language for each code window of its buffers.
struct IVsCodeWindowManager : IUnknown {
  KX_INTERFACE_ID("8A8F0C3E-1D2B-4E5A-B6C7-9F0E1D2C3B4A", IUnknown);
  virtual HRESULT AddAdornments() = 0;
  virtual HRESULT RemoveAdornments() = 0;
  // A view opened in the window after AddAdornments (the window was split).
  virtual HRESULT OnNewView(IVsTextView* pView) = 0;
};
