#pragma once
// BufferSource: the per-buffer object that ties a buffer to its styling
// engine. This first form is initialised and closed with its colorizer; it
// does not yet watch the buffer.
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/text_lines.h"
#include "styleengine/istyleengine.h"

namespace kx::langsvc {

class BufferSource final : public kx::com::Object<IUnknown> {
 public:
  BufferSource(IUnknown* package, IVsTextLines* buffer, IStyleEngine* engine)
      : package_(package), buffer_(buffer), engine_(engine) {}

  HRESULT Initialize();
  // Drops the buffer and the engine; later calls find it closed.
  void Close();

  bool initialized() const { return initialized_; }
  bool closed() const { return closed_; }
  IStyleEngine* engine() const { return engine_.Get(); }
  IVsTextLines* buffer() const { return buffer_.Get(); }

 private:
  kx::com::ComPtr<IUnknown> package_;
  kx::com::ComPtr<IVsTextLines> buffer_;
  kx::com::ComPtr<IStyleEngine> engine_;
  bool initialized_ = false;
  bool closed_ = false;
};

}  // namespace kx::langsvc
