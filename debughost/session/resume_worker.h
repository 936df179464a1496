#pragma once
// The blocking resume, made on a thread of its own with a requester client of its
// own, so that the engine thread goes on serving the calls posted to it while the
// program runs: breakpoints set while it runs, pause, terminate. Each is still made
// on the engine thread, with the session's own client; the service answers calls
// on several connections at once.
//
// Numbered messages (a further resume, say) are not run while the program runs:
// they wait, and are posted again in their order once the resume has answered.
#include <memory>
#include <string>

#include "platform/com/types.h"
#include "requester/irequester_ex.h"

namespace debughost {

class ResumeWorker {
 public:
  ResumeWorker(std::string machine, std::string port, std::string cookie);
  ~ResumeWorker();
  ResumeWorker(const ResumeWorker&) = delete;
  ResumeWorker& operator=(const ResumeWorker&) = delete;

  // resumeExecution(request) on the worker; the calling thread serves its posted
  // calls until the answer. The call's HRESULT; E_NOINTERFACE when the worker has no
  // client of its own (the caller then resumes itself).
  // *info: the stop information the answer carries (an empty reason when none), with
  // what ahead (kResumeAhead* bits) asked for when the service sent it.
  HRESULT Resume(SHORT request, DWORD ahead, RequesterStopInfo* info);

  struct Shared;  // between the caller and the worker thread

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace debughost
