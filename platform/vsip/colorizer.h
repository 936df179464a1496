#pragma once
// Colouring contracts of the editor: the per-buffer colorizer and the colour
// items a language offers to the Fonts and Colors settings.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// The editor's colour numbers.
enum COLORINDEX : int {
  CI_USERTEXT_FG = 0,
  CI_USERTEXT_BK = 1,
  CI_BLACK = 2,
  CI_WHITE = 3,
  CI_MAROON = 4,
  CI_DARKGREEN = 5,
  CI_BROWN = 6,
  CI_DARKBLUE = 7,
  CI_PURPLE = 8,
  CI_AQUAMARINE = 9,
  CI_LIGHTGRAY = 10,
  CI_DARKGRAY = 11,
  CI_RED = 12,
  CI_GREEN = 13,
  CI_YELLOW = 14,
  CI_BLUE = 15,
  CI_MAGENTA = 16,
  CI_CYAN = 17,
};

struct IVsColorizer : IUnknown {
  KX_INTERFACE_ID("2992D467-E766-432D-A743-6E94A68330A0", IUnknown);
  virtual HRESULT GetStateMaintenanceFlag(BOOL* pfFlag) = 0;
  virtual HRESULT GetStartState(LONG* piStartState) = 0;
  // Writes iLength + 1 colour attributes (the last one for the line end) and
  // returns the state at the end of the line.
  virtual LONG ColorizeLine(LONG iLine, LONG iLength, const OLECHAR* pszText, LONG iState,
                            ULONG* pAttributes) = 0;
  virtual LONG GetStateAtEndOfLine(LONG iLine, LONG iLength, const OLECHAR* pText,
                                   LONG iState) = 0;
  virtual void CloseColorizer() = 0;
};

struct IVsColorableItem : IUnknown {
  KX_INTERFACE_ID("BAF0D4E4-CCC2-485F-B30B-0C536575FC5A", IUnknown);
  virtual HRESULT GetDefaultColors(COLORINDEX* piForeground, COLORINDEX* piBackground) = 0;
  virtual HRESULT GetDefaultFontFlags(DWORD* pdwFontFlags) = 0;
  virtual HRESULT GetDisplayName(BSTR* pbstrName) = 0;
};

struct IVsProvideColorableItems : IUnknown {
  KX_INTERFACE_ID("BAC1F715-FB83-4F11-9BF9-E2A2A8FA7B4E", IUnknown);
  virtual HRESULT GetItemCount(int* piCount) = 0;
  virtual HRESULT GetColorableItem(int iIndex, IVsColorableItem** ppItem) = 0;
};
