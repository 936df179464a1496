#pragma once
// What the service said about the stack of the current stop. While the program stands
// still its stack cannot change, so one getFrames serves the stop location, every
// frame of the call stack and any later look at the same stop, and one getStackDepth
// serves every frame count. The session forgets both whenever the program may have
// moved on (a resume, an assignment, an evaluation, the end of the session).
// Failures are not kept: the next look asks the service again.
#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "platform/com/types.h"

struct IRequester;
struct RequesterFrame;

namespace debughost {

struct StopFrame {
  std::string path;        // the frame's file converted to a path (no source check)
  std::u16string function;  // its `where` text
  LONG lineno = 0;         // 1-based, as the service reports it
};

class StopFrames {
 public:
  void Forget() {
    frames_.reset();
    depth_.reset();
  }

  // The frame at a level of the current stop; E_INVALIDARG past the end of the list
  // (as the requester answers for a level it does not have), the requester's HRESULT
  // when the list cannot be read.
  HRESULT FrameAt(IRequester* requester, kx::PathStyle style, LONG level, const StopFrame** frame);
  // getStackDepth of the current stop, as the service sent it (-1: no count).
  HRESULT Depth(IRequester* requester, SHORT* depth);
  // The frames and their count as a resume's answer brought them: no call for them.
  void Seed(const std::vector<RequesterFrame>& frames, LONG depth, kx::PathStyle style);

 private:
  std::optional<std::vector<StopFrame>> frames_;
  std::optional<SHORT> depth_;
};

}  // namespace debughost
