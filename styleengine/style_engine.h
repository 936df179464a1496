#pragma once
// StyleEngine: the Python styling component over one editor buffer.
#include <cstdint>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "styleengine/istyleengine.h"
#include "styleengine/line_styles.h"

namespace kx::style {

// Reads a buffer's lines through IVsTextLines::GetLineData, one line held at
// a time, without copying them.
class BufferText final : public TextSource {
 public:
  explicit BufferText(IVsTextLines* buffer) : buffer_(buffer) {}
  ~BufferText() { ReleaseHeld(); }
  BufferText(const BufferText&) = delete;
  BufferText& operator=(const BufferText&) = delete;

  std::size_t LineCount() override;
  std::u16string_view Line(std::size_t line) override;

 private:
  void ReleaseHeld();
  IVsTextLines* buffer_;
  LINEDATA held_{};
  bool holding_ = false;
};

class StyleEngine final : public kx::com::Object<IStyleEngine> {
 public:
  HRESULT GetStartState(LONG* piState) override;
  HRESULT AttachBuffer(IVsTextLines* pBuffer) override;
  HRESULT GetLineStyles(LONG iLine, DWORD dwReserved, const BYTE** ppStyles, LONG* piCount) override;
  HRESULT GetLineState(LONG iLine, LONG* piState) override;
  HRESULT NotifyTextChange(const TextLineChange* pChange) override;
  HRESULT SetIndentSizes(LONG iIndentSize, LONG iTabSize) override;
  HRESULT GetNextLineIndent(LONG iLine, LONG iIndentSize, LONG* piWidth) override;
  HRESULT GetLineIndent(LONG iLine, LONG* piWidth, LONG* piLeading) override;
  HRESULT GetOutlineRegion(LONG iLine, TextSpan* pSpan) override;
  HRESULT FindMatchingBrace(LONG iLine, LONG iColumn, LONG* piMatchLine, LONG* piMatchColumn) override;
  HRESULT GetBraceSpans(LONG iLine, LONG iColumn, TextSpan* pSpans) override;

 private:
  HRESULT CheckLine(LONG line) const;

  kx::com::ComPtr<IVsTextLines> buffer_;
  LineStyles styles_;
  // Outline regions of every line, made by the first GetOutlineRegion after
  // a change: a folding pass asks for each line in turn.
  std::vector<std::int32_t> outlineEnds_;
  bool outlineCurrent_ = false;
  LONG indentSize_ = 4;
  LONG tabSize_ = 4;
};

}  // namespace kx::style
