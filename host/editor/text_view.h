#pragma once
// TextView: a view of a buffer with a caret, a selection and a chain of
// command filters in front of the editor's own command handling.
#include <vector>

#include "host/editor/text_buffer.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/command_target.h"
#include "platform/vsip/completion_set.h"
#include "platform/vsip/text_manager.h"
#include "platform/vsip/text_view.h"

namespace kx::host {

class TextView final : public kx::com::Object<IVsTextView, IOleCommandTarget> {
 public:
  // `prefs` (may be null) gives the editor's own indentation on Enter.
  TextView(TextBuffer* buffer, IVsTextManager* prefs, const GUID& language);
  ~TextView() override;

  TextBuffer* buffer() const { return buffer_.Get(); }
  // The spans of the last HighlightMatchingBrace, until the caret moves.
  const std::vector<TextSpan>& highlighted() const { return highlighted_; }
  void ClearHighlight() { highlighted_.clear(); }

  // Runs a standard editor command through the whole chain, as a key press does.
  HRESULT Command(DWORD id, VARIANT* in = nullptr, VARIANT* out = nullptr);
  HRESULT TypeChar(char16_t c);

  // The completion set last shown (null when none is up), its flags, and a
  // count of UpdateCompletionStatus calls so a front end can see a new one.
  IVsCompletionSet* completionSet() const { return completion_.Get(); }
  DWORD completionFlags() const { return completionFlags_; }
  unsigned completionUpdates() const { return completionUpdates_; }

  // IVsTextView
  HRESULT GetBuffer(IVsTextLines** ppBuffer) override;
  HRESULT GetCaretPos(LONG* piLine, LONG* piColumn) override;
  HRESULT SetCaretPos(LONG iLine, LONG iColumn) override;
  HRESULT GetSelectionSpan(TextSpan* pSpan) override;
  HRESULT GetSelection(LONG* piAnchorLine, LONG* piAnchorCol, LONG* piEndLine, LONG* piEndCol) override;
  HRESULT SetSelection(LONG iAnchorLine, LONG iAnchorCol, LONG iEndLine, LONG iEndCol) override;
  HRESULT HighlightMatchingBrace(DWORD dwFlags, ULONG cSpans, TextSpan* rgBaseSpans) override;
  HRESULT AddCommandFilter(IOleCommandTarget* pNewCmdTarg, IOleCommandTarget** ppNextCmdTarg) override;
  HRESULT RemoveCommandFilter(IOleCommandTarget* pCmdTarg) override;
  HRESULT CloseView() override;
  HRESULT UpdateCompletionStatus(IVsCompletionSet* pCompSet, DWORD dwFlags) override;
  HRESULT CenterLines(LONG iTopLine, LONG iCount) override;
  // The lines last centred (a front end may scroll its window there).
  LONG centredLine() const { return centredLine_; }

  // IOleCommandTarget: the chain's entry, the first filter (or the editor).
  HRESULT QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) override;
  HRESULT Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
               VARIANT* pvaOut) override;

 private:
  class Editing;
  friend class Editing;
  IOleCommandTarget* Head() const;
  bool ValidPosition(LONG line, LONG column) const;
  void ClampCaret();
  // The editor's own handling at the end of the chain.
  HRESULT EditorExec(DWORD id, VARIANT* in);
  HRESULT DeleteSelection(bool* deleted);
  HRESULT Insert(std::u16string_view text);

  kx::com::ComPtr<TextBuffer> buffer_;
  kx::com::ComPtr<IVsTextManager> prefs_;
  GUID language_;
  kx::com::ComPtr<IOleCommandTarget> editing_;
  // Filters in the order added; the last one is called first.
  std::vector<kx::com::ComPtr<IOleCommandTarget>> filters_;
  LONG caretLine_ = 0, caretColumn_ = 0;
  LONG anchorLine_ = 0, anchorColumn_ = 0;
  std::vector<TextSpan> highlighted_;
  bool closed_ = false;
  kx::com::ComPtr<IVsCompletionSet> completion_;
  DWORD completionFlags_ = 0;
  unsigned completionUpdates_ = 0;
  LONG centredLine_ = -1;
};

}  // namespace kx::host
