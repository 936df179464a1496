/*
 * Runs the debug adapter on a thread of this process and talks to it over a socket pair. A second
 * thread reads its messages and sorts them: output events go to the handler, responses into a map
 * by request_seq, other events into a queue. Request and WaitEvent sleep on one condition variable
 * until their item arrives or closed_ is set. mutex_ guards the map, the queue and that flag.
 */
#include "host/debugger/dap_client.h"

#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

namespace kx::debugger {

DapClient::DapClient(const AdapterOptions& options, OutputHandler onOutput)
    : onOutput_(std::move(onOutput)) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw std::runtime_error("cannot make the socket pair for the debug adapter");
  connection_ = std::make_unique<kx::dap::Connection>(fds[0]);
  const int adapterEnd = fds[1];
  adapter_ = std::thread([options, adapterEnd] { ServeDebugAdapter(options, adapterEnd, adapterEnd); });
  reader_ = std::thread([this] { ReadLoop(); });
}

DapClient::~DapClient() {
  connection_->Shutdown();  // the adapter sees its editor go and ends the session
  if (reader_.joinable()) reader_.join();
  if (adapter_.joinable()) adapter_.join();
}

void DapClient::ReadLoop() {
  for (;;) {
    std::optional<Json> m;
    try {
      // A failed read is treated like the end of the stream; an exception leaving the thread
      // function would terminate the process.
      m = connection_->Read();
    } catch (const std::exception&) {
      m.reset();
    }
    if (!m) break;
    const std::string type = m->value("type", std::string());
    if (type == "event" && m->value("event", std::string()) == "output") {
      const Json body = m->value("body", Json::object());
      // Runs on the reader thread without mutex_ held. The handler must not call Request, whose
      // response only this thread could deliver.
      if (onOutput_) onOutput_(body.value("category", std::string("console")), body.value("output", std::string()));
      continue;
    }
    std::lock_guard lock(mutex_);
    if (type == "response") {
      const long long seq = m->value("request_seq", 0LL);
      responses_[seq] = std::move(*m);
    }
    if (type == "event") events_.push_back(std::move(*m));
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

Json DapClient::Request(const std::string& command, Json arguments) {
  Json request = kx::dap::MakeRequest(command, std::move(arguments));
  const long long seq = connection_->Write(request);
  request["seq"] = seq;
  std::unique_lock lock(mutex_);
  if (seq != 0) changed_.wait(lock, [&] { return closed_ || responses_.count(seq) != 0; });
  // Looks at the map rather than closed_, so a response that arrived just before the end is still
  // returned.
  if (seq != 0 && responses_.count(seq)) {
    Json r = std::move(responses_[seq]);
    responses_.erase(seq);
    return r;
  }
  return kx::dap::MakeErrorResponse(request, "The debug session has ended.");
}

// Events that come before a match are discarded: waiting for "stopped" with "continued",
// "stopped", "thread" queued drops the first, returns the second and leaves the third.
std::optional<Json> DapClient::WaitEvent(const std::vector<std::string>& names, win::Millis timeout) {
  std::unique_lock lock(mutex_);
  auto match = [&]() -> std::optional<Json> {
    while (!events_.empty()) {
      Json e = std::move(events_.front());
      events_.pop_front();
      const std::string name = e.value("event", std::string());
      for (const std::string& n : names)
        if (n == name) return e;
    }
    return std::nullopt;
  };
  // Fixed once, so wake-ups for other messages do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    if (auto e = match()) return e;
    // Checked after the queue, so events received before the end are still delivered.
    if (closed_) return std::nullopt;
    if (timeout == win::kInfinite)
      changed_.wait(lock);
    else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && events_.empty())
      return std::nullopt;
  }
}

std::vector<Json> DapClient::TakeEvents() {
  std::lock_guard lock(mutex_);
  std::vector<Json> out(events_.begin(), events_.end());
  events_.clear();
  return out;
}

bool DapClient::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace kx::debugger
