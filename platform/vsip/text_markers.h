#pragma once
// Text markers: spans of a buffer that follow its edits, of a type the editor
// draws (squiggles, task marks), with a client that gives their tip text.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/vsip/text_lines.h"

struct IVsTextMarkerClient : IUnknown {
  KX_INTERFACE_ID("B3DA7F7C-4C2E-4B9B-9E0A-6A1F2C3D4E55", IUnknown);
  // The marker's span was deleted with its text.
  virtual void MarkerInvalidated() = 0;
  virtual HRESULT GetTipText(IUnknown* pMarker, BSTR* pbstrText) = 0;
  virtual void OnBufferSave(LPCOLESTR pszFileName) = 0;
  virtual void OnBeforeBufferClose() = 0;
};

struct IVsTextLineMarker : IUnknown {
  KX_INTERFACE_ID("C9E3A0D1-2B4F-4E6A-8C7D-1F2E3A4B5C66", IUnknown);
  virtual HRESULT GetType(long* piMarkerType) = 0;
  virtual HRESULT SetType(long iMarkerType) = 0;
  virtual HRESULT GetCurrentSpan(TextSpan* pSpan) = 0;
  virtual HRESULT ResetSpan(LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex) = 0;
  // Takes the marker off its buffer; the client hears MarkerInvalidated.
  virtual HRESULT Invalidate() = 0;
};

// How a buffer makes markers (the members of its marker contract we use).
struct IVsTextLinesMarkers : IUnknown {
  KX_INTERFACE_ID("D1F4B2E3-3C5A-4F7B-9D8E-2A3B4C5D6E77", IUnknown);
  virtual HRESULT CreateLineMarker(long iMarkerType, LONG iStartLine, LONG iStartIndex, LONG iEndLine,
                                   LONG iEndIndex, IVsTextMarkerClient* pClient, IVsTextLineMarker** ppMarker) = 0;
  virtual HRESULT CountMarkers(LONG* pcMarkers) = 0;
};
