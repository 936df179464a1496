/*
 * Keeps the frames and the depth of one stop, each fetched on first demand, or both filled by Seed
 * without a call. An engaged optional means known, even if the list in it is empty. New values are
 * built in locals and stored last, so an early return leaves the cache unset.
 */
#include "debughost/session/stop_frames.h"

#include "common/fileurl.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/codepage.h"
#include "requester/irequester.h"
#include "requester/irequester_ex.h"

namespace debughost {

HRESULT StopFrames::FrameAt(IRequester* requester, kx::PathStyle style, LONG level,
                            const StopFrame** frame) {
  // The style matters only when the list is filled here; later calls get the paths already
  // converted.
  if (!frames_) {
    if (!requester) return E_FAIL;
    kx::com::SafeArray list;
    HRESULT hr = requester->getFrames(list.Put());
    if (FAILED(hr)) return hr;
    std::vector<StopFrame> frames;
    if (list.Count() != 0) {
      kx::com::SafeArrayData data(list.Get());
      if (!data.Ok()) return E_FAIL;
      const COMFrame* items = data.As<COMFrame>();
      frames.reserve(list.Count());
      for (ULONG i = 0; i < list.Count(); ++i)
        frames.push_back({kx::FileUrlToPath(kx::com::BstrToUtf8(items[i].file), style),
                          std::u16string(kx::com::BstrView(items[i].where)), items[i].lineno});
    }
    frames_ = std::move(frames);
  }
  // With three frames, levels 0 to 2 pass while 3 and -1 are refused. The pointer given out refers
  // into frames_, so it must not be used after Forget or Seed.
  if (level < 0 || static_cast<std::size_t>(level) >= frames_->size()) return E_INVALIDARG;
  *frame = &(*frames_)[static_cast<std::size_t>(level)];
  return S_OK;
}

HRESULT StopFrames::Depth(IRequester* requester, SHORT* depth) {
  if (!depth_) {
    if (!requester) return E_FAIL;
    SHORT d = 0;
    HRESULT hr = requester->getStackDepth(&d);
    if (FAILED(hr)) return hr;
    // A depth of -1 is kept like any other value.
    depth_ = d;
  }
  *depth = *depth_;
  return S_OK;
}

void StopFrames::Seed(const std::vector<RequesterFrame>& frames, LONG depth, kx::PathStyle style) {
  std::vector<StopFrame> list;
  list.reserve(frames.size());
  for (const RequesterFrame& f : frames)
    list.push_back({kx::FileUrlToPath(win::Utf16ToUtf8(f.file), style),
                    f.where, f.lineno});
  frames_ = std::move(list);
  // Cut to 16 bits as getStackDepth answers it.
  depth_ = static_cast<SHORT>(depth);
}

}  // namespace debughost
