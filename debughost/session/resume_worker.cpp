/*
 * Runs a blocking resume on a detached thread while the calling thread goes on dispatching posted
 * calls. The constructor starts Serve and waits until it has tried to connect a client; Resume
 * then stores a request, wakes the worker and pumps messages until the done event is set. Both
 * sides hold Shared by shared_ptr, and the destructor only sets quit without joining.
 */
#include "debughost/session/resume_worker.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/text.h"
#include "debughost/session/cinterp.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/win/event.h"
#include "platform/win/message_queue.h"
#include "requester/irequester.h"

namespace debughost {

// Holds one request and one result, so only a single resume can be under way at a time. The mutex
// guards the plain fields. wake announces ready, request and quit; done is an event because the
// thread in Resume must wait for it and for messages together.
struct ResumeWorker::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<SHORT> request;
  DWORD ahead = 0;
  bool quit = false;
  bool ready = false, usable = false;
  HRESULT result = S_OK;
  RequesterStopInfo info;
  win::Event done = win::Event::Create(win::EventReset::Manual);
};

namespace {

void Serve(std::shared_ptr<ResumeWorker::Shared> shared, std::string machine, std::string port,
           std::string cookie) {
  kx::com::ComPtr<IRequester> requester;
  kx::com::ComPtr<IRequesterEx> ex;
  bool usable = SUCCEEDED(kx::com::CreateInstance(kRequesterProgId, requester.Put())) && requester &&
                SUCCEEDED(requester->QueryInterface(KX_IID_PPV_ARGS(ex.Put()))) && ex;
  if (usable) {
    kx::com::Bstr m(kx::AnsiToWide(machine)), p(kx::AnsiToWide(port)), c(kx::AnsiToWide(cookie));
    usable = SUCCEEDED(requester->connect(m, p, c));
  }
  {
    std::lock_guard lock(shared->mutex);
    // Set after a failed connect too, since the constructor waits for this flag and would
    // otherwise never return.
    shared->ready = true;
    shared->usable = usable;
  }
  shared->wake.notify_all();
  for (;;) {
    SHORT request = 0;
    DWORD ahead = 0;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->quit || shared->request; });
      if (shared->quit) break;
      request = *shared->request;
      ahead = shared->ahead;
      shared->request.reset();
    }
    RequesterStopInfo info;
    // Called without the lock, so the destructor can set quit while the program is still running.
    HRESULT hr = usable ? ex->resumeExecutionEx(request, ahead, &info) : E_NOINTERFACE;
    {
      std::lock_guard lock(shared->mutex);
      shared->result = hr;
      shared->info = std::move(info);
    }
    shared->done.Set();
  }
}

}  // namespace

ResumeWorker::ResumeWorker(std::string machine, std::string port, std::string cookie)
    : shared_(std::make_shared<Shared>()) {
  // Detached: a resume that never answers (a remote program that hangs) must not
  // hold up the host's end; the shared state outlives whichever side goes first.
  std::thread(Serve, shared_, std::move(machine), std::move(port), std::move(cookie)).detach();
  std::unique_lock lock(shared_->mutex);
  shared_->wake.wait(lock, [&] { return shared_->ready; });
}

ResumeWorker::~ResumeWorker() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
  }
  shared_->wake.notify_all();
}

HRESULT ResumeWorker::Resume(SHORT request, DWORD ahead, RequesterStopInfo* info) {
  // A posted call run below may end the session and with it this object (terminate
  // while the program runs): from here on only the shared state is used.
  std::shared_ptr<Shared> shared = shared_;
  {
    std::lock_guard lock(shared->mutex);
    if (!shared->usable) return E_NOINTERFACE;
    // The event is manual-reset and still set from the previous resume; unless cleared before the
    // new request is stored, the loop below would end at once with the old result.
    shared->done.Reset();
    shared->request = request;
    shared->ahead = ahead;
  }
  shared->wake.notify_all();
  std::vector<win::Message> waiting;
  const win::Event events[] = {shared->done};
  while (!shared->done.IsSet()) {
    if (win::MsgWaitForMultiple(events) == 0) break;
    win::Message message;
    while (win::PeekMessage(message)) {
      if (message.call)
        win::DispatchMessage(message);
      else
        waiting.push_back(std::move(message));
    }
  }
  // Reposted only after the loop: put back earlier, PeekMessage would return them again and the
  // inner loop would not come to an end.
  for (const win::Message& m : waiting)
    win::PostThreadMessage(win::CurrentThreadId(), m.message, m.wparam, m.lparam);
  std::lock_guard lock(shared->mutex);
  *info = std::move(shared->info);
  return shared->result;
}

}  // namespace debughost
