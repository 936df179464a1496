#pragma once
// The editor's text view (the members the language service calls) and the
// standard editor command set its commands come from.
#include "platform/com/unknown.h"
#include "platform/vsip/text_lines.h"

struct IOleCommandTarget;
struct IVsCompletionSet;

// The standard editor command set and the numbers the language handles.
inline constexpr GUID CMDSETID_StandardCommandSet2K = ::kx::com::Guid("1496A755-94DE-11D0-8C3F-00C04FC2AAE2");
enum VSStd2KCmdID : DWORD {
  ECMD_TYPECHAR = 1,
  ECMD_BACKSPACE = 2,
  ECMD_RETURN = 3,
  ECMD_LEFT = 7,
  ECMD_RIGHT = 9,
  ECMD_COMPLETEWORD = 107,
  ECMD_SHOWMEMBERLIST = 108,
  ECMD_GOTOBRACE = 53,
  ECMD_GOTOBRACE_EXT = 54,
  ECMD_COMMENT_BLOCK = 136,
  ECMD_UNCOMMENT_BLOCK = 137,
  ECMD_OPENFILE = 138,
};

struct IVsTextView : IUnknown {
  KX_INTERFACE_ID("BB23A14B-7C61-469A-9890-A95648CED5E6", IUnknown);
  virtual HRESULT GetBuffer(IVsTextLines** ppBuffer) = 0;
  virtual HRESULT GetCaretPos(LONG* piLine, LONG* piColumn) = 0;
  virtual HRESULT SetCaretPos(LONG iLine, LONG iColumn) = 0;
  // S_OK and the selection (earlier position first) when text is selected;
  // S_FALSE and the caret as an empty span when nothing is.
  virtual HRESULT GetSelectionSpan(TextSpan* pSpan) = 0;
  // The anchor and the end (where the caret is) as the user made them.
  virtual HRESULT GetSelection(LONG* piAnchorLine, LONG* piAnchorCol, LONG* piEndLine, LONG* piEndCol) = 0;
  // Selects from the anchor to the end and puts the caret at the end.
  virtual HRESULT SetSelection(LONG iAnchorLine, LONG iAnchorCol, LONG iEndLine, LONG iEndCol) = 0;
  // Shows cSpans spans as a matching-brace pair until the caret moves.
  virtual HRESULT HighlightMatchingBrace(DWORD dwFlags, ULONG cSpans, TextSpan* rgBaseSpans) = 0;
  // Puts a filter in front of the view's command handling; *ppNextCmdTarg is
  // where the filter sends what it does not consume.
  virtual HRESULT AddCommandFilter(IOleCommandTarget* pNewCmdTarg, IOleCommandTarget** ppNextCmdTarg) = 0;
  virtual HRESULT RemoveCommandFilter(IOleCommandTarget* pCmdTarg) = 0;
  virtual HRESULT CloseView() = 0;
  // Shows (or, with null, takes down) the completion set at the caret.
  virtual HRESULT UpdateCompletionStatus(IVsCompletionSet* pCompSet, DWORD dwFlags) = 0;
  // Scrolls so that iCount lines from iTopLine stand in the middle of the view.
  virtual HRESULT CenterLines(LONG iTopLine, LONG iCount) = 0;
};
