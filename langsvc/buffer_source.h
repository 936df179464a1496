#pragma once
// BufferSource: the per-buffer object that ties a buffer to its styling
// engine. While it lives it hears of every edit of the buffer and tells the
// engine, so that the colours follow the text.
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/text_lines.h"
#include "styleengine/istyleengine.h"

namespace kx::langsvc {

class BufferSource final : public kx::com::Object<IVsTextLinesEvents> {
 public:
  BufferSource(IUnknown* package, IVsTextLines* buffer, IStyleEngine* engine)
      : package_(package), buffer_(buffer), engine_(engine) {}

  // Starts listening to the buffer's edits.
  HRESULT Initialize();
  // Stops listening and drops the buffer and the engine; later calls find it closed.
  void Close();

  bool initialized() const { return initialized_; }
  bool closed() const { return closed_; }
  IStyleEngine* engine() const { return engine_.Get(); }
  IVsTextLines* buffer() const { return buffer_.Get(); }

  // IVsTextLinesEvents
  void OnChangeLineText(const TextLineChange* pTextLineChange, BOOL fLast) override;
  void OnChangeLineAttributes(LONG iFirstLine, LONG iLastLine) override;

 private:
  kx::com::ComPtr<IUnknown> package_;
  kx::com::ComPtr<IVsTextLines> buffer_;
  kx::com::ComPtr<IStyleEngine> engine_;
  DWORD cookie_ = 0;
  bool initialized_ = false;
  bool closed_ = false;
};

}  // namespace kx::langsvc
