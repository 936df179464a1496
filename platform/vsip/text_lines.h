#pragma once
// The editor's text buffer contract (just the members the language service and
// the styling component use) and its change event.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// A stretch of text from (iStartLine, iStartIndex) up to, not including,
// (iEndLine, iEndIndex); lines and indexes are 0-based.
struct TextSpan {
  LONG iStartLine;
  LONG iStartIndex;
  LONG iEndLine;
  LONG iEndIndex;
};

// What one edit did: the text from (iStartLine, iStartIndex) to
// (iOldEndLine, iOldEndIndex) now runs to (iNewEndLine, iNewEndIndex).
struct TextLineChange {
  LONG iStartLine;
  LONG iStartIndex;
  LONG iOldEndLine;
  LONG iOldEndIndex;
  LONG iNewEndLine;
  LONG iNewEndIndex;
};

// Line-end kinds of LINEDATA::iEolType.
enum EOLTYPE : int {
  eolCRLF = 0,
  eolCR = 1,
  eolLF = 2,
  eolNONE = 5,  // the last line
};

// One line's text without copying: valid until ReleaseLineData.
struct LINEDATA {
  const OLECHAR* pszText;  // not NUL-terminated
  LONG iLength;            // characters, line end excluded
  int iEolType;
  ULONG* pAttributes;      // unused here, always null
  DWORD dwFlags;
  DWORD dwReserved;
};
struct MARKERDATA;

struct IVsTextLines : IUnknown {
  KX_INTERFACE_ID("D5DE9BF6-68FD-408F-957C-E772E1606C95", IUnknown);
  virtual HRESULT GetLineCount(LONG* piLineCount) = 0;
  virtual HRESULT GetLengthOfLine(LONG iLine, LONG* piLength) = 0;
  // The text of the span, line ends included, as a new string.
  virtual HRESULT GetLineText(LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex,
                              BSTR* pbstrBuf) = 0;
  virtual HRESULT GetLineData(LONG iLine, LINEDATA* pLineData, MARKERDATA* pMarkerData) = 0;
  virtual HRESULT ReleaseLineData(LINEDATA* pLineData) = 0;
  // Replaces the span by iNewLen characters of pszText; pChangedSpan (may be
  // null) receives the span the new text covers.
  virtual HRESULT ReplaceLines(LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex,
                               const OLECHAR* pszText, LONG iNewLen, TextSpan* pChangedSpan) = 0;
};

// Told of every edit of a buffer, after the buffer holds the new text.
struct IVsTextLinesEvents : IUnknown {
  KX_INTERFACE_ID("5A1E3569-D789-4C74-A444-54BB25BEA985", IUnknown);
  virtual void OnChangeLineText(const TextLineChange* pTextLineChange, BOOL fLast) = 0;
  virtual void OnChangeLineAttributes(LONG iFirstLine, LONG iLastLine) = 0;
};

// A buffer's connection point for IVsTextLinesEvents.
struct IVsTextLinesEventsAdvise : IUnknown {
  KX_INTERFACE_ID("3F2B8A61-0C4D-4E7F-9B2A-6D1E5F8C7A03", IUnknown);
  // The cookie is never 0.
  virtual HRESULT AdviseTextLinesEvents(IVsTextLinesEvents* pSink, DWORD* pdwCookie) = 0;
  virtual HRESULT UnadviseTextLinesEvents(DWORD dwCookie) = 0;
};
