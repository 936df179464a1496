#pragma once
// The editor's text manager: per-language preferences and navigation.
#include "platform/com/unknown.h"
#include "platform/vsip/text_lines.h"

enum vsIndentStyle : int {
  vsIndentStyleNone = 0,
  vsIndentStyleDefault = 1,  // block
  vsIndentStyleSmart = 2,
};

// One language's editing preferences; guidLang says which language.
struct LANGPREFERENCES {
  OLECHAR szFileType[24];
  GUID guidLang;
  UINT fShowCompletion;
  UINT fShowSmartIndent;
  UINT fHideAdvancedAutoListMembers;
  UINT fAutoListMembers;
  UINT fAutoListParams;
  UINT fLineNumbers;
  UINT fWordWrap;
  UINT fInsertTabs;
  UINT uTabSize;
  UINT uIndentSize;
  int IndentStyle;  // vsIndentStyle
};

struct VIEWPREFERENCES;
struct FRAMEPREFERENCES;
struct FONTCOLORPREFERENCES;

struct IVsTextManager : IUnknown {
  KX_INTERFACE_ID("909F83E3-B3FC-4BBF-8820-64378744B39B", IUnknown);
  // Fills the records given (any may be null); a LANGPREFERENCES record is
  // found by its guidLang.
  virtual HRESULT GetUserPreferences(VIEWPREFERENCES* pViewPrefs, FRAMEPREFERENCES* pFramePrefs,
                                     LANGPREFERENCES* pLangPrefs, FONTCOLORPREFERENCES* pColorPrefs) = 0;
  virtual HRESULT SetUserPreferences(const VIEWPREFERENCES* pViewPrefs, const FRAMEPREFERENCES* pFramePrefs,
                                     const LANGPREFERENCES* pLangPrefs,
                                     const FONTCOLORPREFERENCES* pColorPrefs) = 0;
  // Shows the buffer with the caret at the position (in the view of its code window).
  virtual HRESULT NavigateToLineAndColumn(IVsTextLines* pBuffer, REFGUID guidDocViewType, LONG iStartRow,
                                          LONG iStartIndex, LONG iEndRow, LONG iEndIndex) = 0;
};

inline constexpr GUID SID_SVsTextManager = ::kx::com::Guid("F5E7E71D-1401-11D1-883B-0000F87579D2");
