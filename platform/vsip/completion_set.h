#pragma once
// A completion set: the list of names the editor shows at the caret, filled by
// the language, with the editor doing prefix matching and insertion.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// Flags of IVsTextView::UpdateCompletionStatus.
inline constexpr DWORD UCS_NAMESCHANGED = 0x1;
inline constexpr DWORD UCS_COMPLETEWORD = 0x8;

struct IVsCompletionSet : IUnknown {
  KX_INTERFACE_ID("9EA8B0A1-47C7-4B7C-9B6E-2C3D4E5F6A71", IUnknown);
  virtual DWORD GetFlags() = 0;
  virtual LONG GetCount() = 0;
  // The name of entry iIndex (owned by the set) and its glyph's image number.
  virtual HRESULT GetDisplayText(LONG iIndex, const OLECHAR** ppszText, LONG* piGlyph) = 0;
  virtual HRESULT GetImageList(void** phImages) = 0;
  virtual HRESULT GetInitialExtent(LONG* piLine, LONG* piStartCol, LONG* piEndCol) = 0;
  virtual HRESULT GetBestMatch(const OLECHAR* pszSoFar, LONG iLength, LONG* piIndex, DWORD* pdwFlags) = 0;
  virtual HRESULT GetDescriptionText(LONG iIndex, BSTR* pbstrDescription) = 0;
  virtual HRESULT OnCommit(const OLECHAR* pszSoFar, LONG iIndex, BOOL fSelected, OLECHAR cCommit,
                           BSTR* pbstrCompleteWord) = 0;
  virtual void Dismiss() = 0;
};
