#pragma once
// One Python child serving one automation object: JSON lines out on its standard
// input, JSON lines back on its standard output, its standard error kept apart.
//
// Every exchange has a deadline. A child that does not answer in time is killed and
// the call fails with kTimedOut; a child that has ended fails every later call with
// kChildGone. Calls from several threads are served one at a time.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/com/types.h"
#include "platform/win/fd.h"
#include "platform/win/process.h"
#include "platform/win/timeout.h"

namespace kx::automation {

// HRESULT_FROM_WIN32(ERROR_TIMEOUT): the child did not answer within the bound.
inline constexpr HRESULT kTimedOut = kx_hr(0x800705B4);
// RPC_E_DISCONNECTED: the child has ended (or was ended after a time-out).
inline constexpr HRESULT kChildGone = kx_hr(0x80010108);
// CO_E_SERVER_EXEC_FAILURE: the child could not be started or did not come up.
inline constexpr HRESULT kStartFailed = kx_hr(0x80080005);

struct ChildOptions {
  std::filesystem::path interpreter;  // a path, or a bare name looked up on PATH
  std::filesystem::path module;       // the object's module file
  win::Millis timeout = 5000;         // for start-up and for each call
};

// What the child announced when it came up.
struct ChildHello {
  std::string iid;         // the root object's interface, when it names one
  std::string executable;  // the interpreter the child runs, as it reports it
};

class BridgeChild {
 public:
  // Starts the child and waits for its ready line. On failure returns null and sets
  // *hr and *why.
  static std::unique_ptr<BridgeChild> Start(const ChildOptions& options, ChildHello* hello, HRESULT* hr,
                                            std::string* why);
  // Makes an idle child serve a new root object, as if it had just started; a failure
  // means the child is of no further use.
  HRESULT Renew(win::Millis timeout, ChildHello* hello);
  ~BridgeChild();
  BridgeChild(const BridgeChild&) = delete;
  BridgeChild& operator=(const BridgeChild&) = delete;

  // Sends one request and waits for its reply. S_OK with *reply set, or kTimedOut /
  // kChildGone with *why saying what happened. `timeout` (milliseconds) bounds this
  // exchange instead of the child's own bound when it is not 0.
  HRESULT Exchange(nlohmann::json request, nlohmann::json* reply, std::string* why, win::Millis timeout = 0);
  // Sends a request that has no reply (a release); failures are ignored.
  void Post(const nlohmann::json& request);

  // The bound of each exchange that names none.
  win::Millis Timeout() const { return timeout_; }

  bool Alive();
  // The last lines the child wrote to its standard error (bounded).
  std::string ErrorTail() const;

 private:
  struct ErrorSink;
  BridgeChild() = default;
  // Reads one line before the deadline; false on time-out or end of stream.
  bool ReadLine(std::chrono::steady_clock::time_point deadline, std::string* line, bool* timed_out);
  void KillLocked();
  std::string GoneText() const;

  win::Process process_;
  win::UniqueFd to_child_;
  win::UniqueFd from_child_;
  std::string pending_;  // bytes read past the last line
  std::shared_ptr<ErrorSink> errors_;
  win::Millis timeout_ = 5000;
  std::mutex mutex_;
  bool dead_ = false;
  long long next_id_ = 1;
};

}  // namespace kx::automation
