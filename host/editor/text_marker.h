#pragma once
// TextMarker: a span of a TextBuffer that follows the buffer's edits.
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/text_markers.h"

namespace kx::host {

class TextBuffer;

class TextMarker final : public kx::com::Object<IVsTextLineMarker> {
 public:
  TextMarker(TextBuffer* buffer, long type, const TextSpan& span, IVsTextMarkerClient* client)
      : buffer_(buffer), type_(type), span_(span), client_(client) {}

  // Moves the span for an edit the buffer made; false when the edit deleted
  // the marker's whole text (the marker is then invalid).
  bool Follow(const TextLineChange& change);
  // The buffer is going away or dropped the marker.
  void Detach(bool tellClient);
  IVsTextMarkerClient* client() const { return client_.Get(); }

  HRESULT GetType(long* piMarkerType) override;
  HRESULT SetType(long iMarkerType) override;
  HRESULT GetCurrentSpan(TextSpan* pSpan) override;
  HRESULT ResetSpan(LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex) override;
  HRESULT Invalidate() override;

 private:
  TextBuffer* buffer_;  // null once invalid
  long type_;
  TextSpan span_;
  kx::com::ComPtr<IVsTextMarkerClient> client_;
};

}  // namespace kx::host
