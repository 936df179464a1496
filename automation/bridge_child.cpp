#include "automation/bridge_child.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "platform/win/pipe.h"

namespace kx::automation {

namespace {
constexpr std::size_t kErrorTailBytes = 4096;
// How long a child that was told to go (its input closed) may take before it is killed.
constexpr win::Millis kGoodbyeMillis = 500;
// Writes all of data before the deadline. A child that stops reading (hung) must not
// block the caller on a full pipe: each piece waits for room, at most one pipe page.
enum class WriteResult { Done, TimedOut, Broken };
WriteResult WriteBefore(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  constexpr std::size_t kPage = 4096;
  while (!data.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return WriteResult::TimedOut;
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return WriteResult::Broken;
    if (r == 0) continue;
    std::size_t n = std::min(kPage, data.size());
    try {
      win::WriteAll(fd, data.substr(0, n));
    } catch (const std::system_error&) {
      return WriteResult::Broken;
    }
    data.remove_prefix(n);
  }
  return WriteResult::Done;
}

bool IsReady(const nlohmann::json& msg) {
  return msg.is_object() && msg.contains("ready") && msg["ready"].is_boolean() && msg["ready"].get<bool>();
}

}  // namespace

// The child's standard error, drained on a thread of its own so that a chatty child
// never blocks on a full pipe; only the last few kilobytes are kept.
struct BridgeChild::ErrorSink {
  mutable std::mutex mutex;
  std::condition_variable closed_cv;
  std::string tail;
  bool closed = false;

  void Add(const char* data, std::size_t n) {
    std::lock_guard lock(mutex);
    tail.append(data, n);
    if (tail.size() > kErrorTailBytes) tail.erase(0, tail.size() - kErrorTailBytes);
  }
  void Close() {
    std::lock_guard lock(mutex);
    closed = true;
    closed_cv.notify_all();
  }
  // A child that has ended may still have last words in the pipe: wait for its end.
  void WaitClosed(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex);
    closed_cv.wait_for(lock, bound, [this] { return closed; });
  }
  std::string Get() const {
    std::lock_guard lock(mutex);
    return tail;
  }
};

std::unique_ptr<BridgeChild> BridgeChild::Start(const ChildOptions& options, ChildHello* hello, HRESULT* hr,
                                                std::string* why) {
  std::unique_ptr<BridgeChild> child(new BridgeChild());
  child->timeout_ = options.timeout;
  child->errors_ = std::make_shared<ErrorSink>();
  try {
    win::ProcessOptions po;
    // -I: the user's PYTHON* variables, user site folder and current folder stay out
    // of the child's module path, so nothing of the user's is imported by accident.
    // -S: the site folders wait until a module asks for them, which keeps start-up short.
    po.argv = {options.interpreter.string(), "-I", "-S", options.module.string()};
    po.working_directory = options.module.parent_path();
    // The debug session's key is for the debugged program's side alone.
    std::vector<std::string> env = win::CurrentEnvironment();
    std::erase_if(env, [](const std::string& e) { return e.rfind("KESTRIX_SESSION_KEY=", 0) == 0; });
    po.environment = std::move(env);
    po.show_console = false;
    po.new_process_group = true;  // the terminal's interrupt key is the caller's business
    po.std_in = win::Stdio::Pipe;
    po.std_out = win::Stdio::Pipe;
    po.std_err = win::Stdio::Pipe;
    child->process_ = win::Process::Start(po);
  } catch (const std::exception& e) {
    *hr = kStartFailed;
    *why = e.what();
    return nullptr;
  }
  child->to_child_ = child->process_.TakeStdin();
  child->from_child_ = child->process_.TakeStdout();
  std::thread([sink = child->errors_, fd = child->process_.TakeStderr()]() {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sink->Add(buf, static_cast<std::size_t>(n));
    }
    sink->Close();
  }).detach();

  std::string line;
  bool timed_out = false;
  auto deadline = win::DeadlineAfter(options.timeout);
  if (!child->ReadLine(deadline, &line, &timed_out)) {
    *hr = kStartFailed;
    *why = timed_out ? "the automation module did not start within " + std::to_string(options.timeout) + " ms"
                     : child->GoneText();
    std::lock_guard lock(child->mutex_);
    child->KillLocked();
    return nullptr;
  }
  nlohmann::json msg = nlohmann::json::parse(line, nullptr, false);
  if (!IsReady(msg)) {
    *hr = kStartFailed;
    *why = "the automation module failed to start";
    if (msg.is_object() && msg.contains("message") && msg["message"].is_string())
      *why += ": " + msg["message"].get<std::string>();
    std::lock_guard lock(child->mutex_);
    child->KillLocked();
    return nullptr;
  }
  if (msg.contains("iid") && msg["iid"].is_string()) hello->iid = msg["iid"].get<std::string>();
  if (msg.contains("executable") && msg["executable"].is_string())
    hello->executable = msg["executable"].get<std::string>();
  return child;
}

HRESULT BridgeChild::Renew(win::Millis timeout, ChildHello* hello) {
  {
    std::lock_guard lock(mutex_);
    timeout_ = timeout;
  }
  nlohmann::json reply;
  std::string why;
  HRESULT hr = Exchange({{"op", "reset"}}, &reply, &why);
  if (FAILED(hr)) return hr;
  if (!IsReady(reply)) return kStartFailed;
  hello->iid = reply.contains("iid") && reply["iid"].is_string() ? reply["iid"].get<std::string>() : std::string();
  return S_OK;
}

BridgeChild::~BridgeChild() {
  std::lock_guard lock(mutex_);
  if (dead_) return;
  to_child_.reset();  // end of input: the child's loop ends
  // The caller's release does not wait for the child to go; one that lingers is ended.
  std::thread([process = process_]() mutable {
    if (!process.Wait(kGoodbyeMillis)) process.Terminate(1);
  }).detach();
}

bool BridgeChild::ReadLine(std::chrono::steady_clock::time_point deadline, std::string* line, bool* timed_out) {
  *timed_out = false;
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      *line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *timed_out = true;
      return false;
    }
    pollfd p{from_child_.get(), POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;  // the deadline check above ends the wait
    char buf[65536];
    ssize_t n = ::read(from_child_.get(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

void BridgeChild::KillLocked() {
  dead_ = true;
  to_child_.reset();
  from_child_.reset();
  process_.Terminate(1);
}

std::string BridgeChild::GoneText() const {
  if (errors_) errors_->WaitClosed(std::chrono::milliseconds(500));
  std::string text = "the automation module's process has ended";
  std::string tail = ErrorTail();
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  auto last = tail.rfind('\n');
  if (!tail.empty()) text += ": " + tail.substr(last == std::string::npos ? 0 : last + 1);
  return text;
}

HRESULT BridgeChild::Exchange(nlohmann::json request, nlohmann::json* reply, std::string* why, win::Millis timeout) {
  std::lock_guard lock(mutex_);
  const win::Millis bound = timeout ? timeout : timeout_;
  if (dead_) {
    *why = "the automation module's process has ended";
    return kChildGone;
  }
  long long id = next_id_++;
  request["id"] = id;
  auto deadline = win::DeadlineAfter(bound);
  std::string text = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  switch (WriteBefore(to_child_.get(), text, deadline)) {
    case WriteResult::Done:
      break;
    case WriteResult::TimedOut:
      *why = "the automation module did not take its request within " + std::to_string(bound) + " ms";
      KillLocked();
      return kTimedOut;
    case WriteResult::Broken:
      *why = GoneText();
      KillLocked();
      return kChildGone;
  }
  for (;;) {
    std::string line;
    bool timed_out = false;
    if (!ReadLine(deadline, &line, &timed_out)) {
      if (timed_out) {
        *why = "the automation module did not answer within " + std::to_string(bound) + " ms";
        KillLocked();
        return kTimedOut;
      }
      *why = GoneText();
      KillLocked();
      return kChildGone;
    }
    nlohmann::json msg = nlohmann::json::parse(line, nullptr, false);
    if (!msg.is_object()) continue;  // not ours: skip it
    if (msg.contains("id") && msg["id"].is_number_integer() && msg["id"].get<long long>() != id) continue;
    *reply = std::move(msg);
    return S_OK;
  }
}

void BridgeChild::Post(const nlohmann::json& request) {
  std::lock_guard lock(mutex_);
  if (dead_) return;
  // A release must not hold the caller up: a child that takes nothing in is left be.
  WriteBefore(to_child_.get(), request.dump() + "\n", win::DeadlineAfter(100));
}

bool BridgeChild::Alive() {
  std::lock_guard lock(mutex_);
  return !dead_ && process_.IsRunning();
}

std::string BridgeChild::ErrorTail() const { return errors_ ? errors_->Get() : std::string(); }

}  // namespace kx::automation
