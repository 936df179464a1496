#pragma once
// The styling component's contract: one engine per text buffer, which follows
// the buffer's text and answers style, indentation, outline and brace questions.
// The language service includes only this header; it links nothing of ours.
#include "platform/com/unknown.h"
#include "platform/vsip/text_lines.h"

inline constexpr CLSID CLSID_StyleEngine = ::kx::com::Guid("74F283B3-5283-4222-AE5D-EE71D9873692");

// Every method returns E_POINTER for a null out-pointer, E_UNEXPECTED before
// AttachBuffer, and E_INVALIDARG for a line outside the buffer.
struct IStyleEngine : IUnknown {
  KX_INTERFACE_ID("3A99DA52-E53F-40D6-8993-5A2A953B666C", IUnknown);

  // The state the first line starts in.
  virtual HRESULT GetStartState(LONG* piState) = 0;
  // Styles the whole buffer; from then on the engine reads its text itself.
  virtual HRESULT AttachBuffer(IVsTextLines* pBuffer) = 0;
  // One style code per character (0 to 13) of the line; the bytes belong to
  // the engine and stay valid until its next call. dwReserved must be 0.
  virtual HRESULT GetLineStyles(LONG iLine, DWORD dwReserved, const BYTE** ppStyles,
                                LONG* piCount) = 0;
  // The state at the end of the line: 6 or 7 when the next line starts inside
  // a ''' or """ string, 3 or 4 inside a one-quote string carried on by a
  // backslash, 0 otherwise.
  virtual HRESULT GetLineState(LONG iLine, LONG* piState) = 0;
  // Told of an edit the buffer already holds; re-styles from its first line
  // until the line states agree with the ones held before.
  virtual HRESULT NotifyTextChange(const TextLineChange* pChange) = 0;
  // Sizes in columns; tabs expand to the tab size in every width answered.
  virtual HRESULT SetIndentSizes(LONG iIndentSize, LONG iTabSize) = 0;
  // The indentation width wanted for the line after iLine.
  virtual HRESULT GetNextLineIndent(LONG iLine, LONG iIndentSize, LONG* piWidth) = 0;
  // The line's indentation width and the number of its leading spaces and tabs.
  virtual HRESULT GetLineIndent(LONG iLine, LONG* piWidth, LONG* piLeading) = 0;
  // S_OK and the collapsible region that starts on the line (from the end
  // of the line to the end of the block's last line); S_FALSE and an empty
  // span when no region starts there.
  virtual HRESULT GetOutlineRegion(LONG iLine, TextSpan* pSpan) = 0;
  // The position of the brace that matches the one at (iLine, iColumn); for
  // a block's colon, its statement's keyword; for column -1, the bracket the
  // line lies in or else its block's keyword. E_FAIL when there is none.
  virtual HRESULT FindMatchingBrace(LONG iLine, LONG iColumn, LONG* piMatchLine,
                                    LONG* piMatchColumn) = 0;
  // Two spans to highlight: the brace at (iLine, iColumn) and its match
  // (for a colon the whole keyword). E_FAIL when there is no match.
  virtual HRESULT GetBraceSpans(LONG iLine, LONG iColumn, TextSpan* pSpans /* [2] */) = 0;
};
