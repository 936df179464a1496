/*
 * Subscribes to a text buffer's edit events and passes each edit to the styling engine until
 * closed. Initialize must succeed before edits arrive, and Close ends the subscription for good.
 * The closed flag guards both Initialize and the edit callback.
 */
#include "langsvc/buffer_source.h"

namespace kx::langsvc {

HRESULT BufferSource::Initialize() {
  if (closed_) return E_UNEXPECTED;
  if (!buffer_ || !engine_) return E_INVALIDARG;
  if (initialized_) return S_OK;
  // A buffer without a connection point is coloured as it was attached.
  kx::com::ComPtr<IVsTextLinesEventsAdvise> events;
  if (SUCCEEDED(buffer_->QueryInterface(kx::com::IidOf<IVsTextLinesEventsAdvise>(), events.PutVoid())) && events) {
    HRESULT hr = events->AdviseTextLinesEvents(this, &cookie_);
    // initialized_ stays false here, so a failed subscription can be tried again.
    if (FAILED(hr)) return hr;
  }
  initialized_ = true;
  return S_OK;
}

void BufferSource::Close() {
  if (closed_) return;
  closed_ = true;
  // The subscription is ended while the buffer is still held, since the buffer is what it is ended
  // through.
  if (cookie_ && buffer_) {
    kx::com::ComPtr<IVsTextLinesEventsAdvise> events;
    if (SUCCEEDED(buffer_->QueryInterface(kx::com::IidOf<IVsTextLinesEventsAdvise>(), events.PutVoid())) && events)
      events->UnadviseTextLinesEvents(cookie_);
  }
  cookie_ = 0;
  engine_.Reset();
  buffer_.Reset();
  package_.Reset();
}

void BufferSource::OnChangeLineText(const TextLineChange* pTextLineChange, BOOL) {
  if (closed_ || !engine_ || !pTextLineChange) return;
  // An engine that lost step styles the whole buffer again.
  if (FAILED(engine_->NotifyTextChange(pTextLineChange))) engine_->AttachBuffer(buffer_.Get());
}

void BufferSource::OnChangeLineAttributes(LONG, LONG) {}

}  // namespace kx::langsvc
