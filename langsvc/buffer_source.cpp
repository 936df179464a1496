#include "langsvc/buffer_source.h"

namespace kx::langsvc {

HRESULT BufferSource::Initialize() {
  if (closed_) return E_UNEXPECTED;
  if (!buffer_ || !engine_) return E_INVALIDARG;
  initialized_ = true;
  return S_OK;
}

void BufferSource::Close() {
  if (closed_) return;
  closed_ = true;
  engine_.Reset();
  buffer_.Reset();
  package_.Reset();
}

}  // namespace kx::langsvc
