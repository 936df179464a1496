#pragma once
// The environment's font-and-colour storage: categories (a GUID each) holding a
// font and named colour items.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// 0x00BBGGRR, as the system stores colours.
using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

enum FONTCOLORFLAGS : DWORD {
  FCSF_READONLY = 0x1,
  FCSF_PROPAGATECHANGES = 0x2,
  FCSF_LOADDEFAULTS = 0x4,
  FCSF_NOAUTOCOLORS = 0x8,
};

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  OLECHAR lfFaceName[32];
};

// The caller frees bstrFaceName.
struct FontInfo {
  BSTR bstrFaceName;
  WORD wPointSize;
  BYTE iCharSet;
  BYTE bFaceNameValid;
  BYTE bPointSizeValid;
  BYTE bCharSetValid;
};

struct ColorableItemInfo {
  BOOL bForegroundValid;
  COLORREF crForeground;
  BOOL bBackgroundValid;
  COLORREF crBackground;
  BOOL bFontFlagsValid;
  DWORD dwFontFlags;
};

struct IVsFontAndColorStorage : IUnknown {
  KX_INTERFACE_ID("40BC7B1A-E625-4DA1-86B4-7660F3CCBB16", IUnknown);
  // One category is open at a time; opening another closes the first.
  virtual HRESULT OpenCategory(REFGUID rguidCategory, DWORD fFlags) = 0;
  virtual HRESULT CloseCategory() = 0;
  virtual HRESULT GetFont(LOGFONTW* pLOGFONT, FontInfo* pInfo) = 0;
  // E_INVALIDARG when the open category has no such item.
  virtual HRESULT GetItem(LPCOLESTR szName, ColorableItemInfo* pInfo) = 0;
  // Writes need a category opened without FCSF_READONLY.
  virtual HRESULT SetFont(const FontInfo* pInfo) = 0;
  virtual HRESULT SetItem(LPCOLESTR szName, const ColorableItemInfo* pInfo) = 0;
};

inline constexpr GUID SID_SVsFontAndColorStorage = IVsFontAndColorStorage::iid;

// Categories the packages open.
inline constexpr GUID GUID_TextEditorFontCategory = ::kx::com::Guid("C34C709B-C855-459E-B38C-3021F162D3B1");
inline constexpr GUID GUID_TextEditorColorCategory = ::kx::com::Guid("A27B4E24-A735-4D1D-B8E7-9716E1E3D8E0");
