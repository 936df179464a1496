#pragma once
// A DAP client inside this process, for front ends that are not editors (the
// terminal debugger): the adapter runs on a thread of its own at the other end of a
// socket pair, and the client waits for answers and events as a person would.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "debughost/dap/wire/connection.h"
#include "host/debugger/debug_adapter.h"
#include "platform/win/timeout.h"

namespace kx::debugger {

using kx::dap::Json;

class DapClient {
 public:
  // Output events go to onOutput, from the reader thread, as they come.
  using OutputHandler = std::function<void(const std::string& category, const std::string& text)>;

  // Starts the adapter with these options and connects to it.
  DapClient(const AdapterOptions& options, OutputHandler onOutput);
  ~DapClient();

  // Sends a request and waits for its answer. When the adapter is gone the answer
  // is a failure made here.
  Json Request(const std::string& command, Json arguments = Json::object());
  // The next event (not output) whose name is one of `names`, earlier others dropped;
  // nullopt when the adapter is gone or the time ran out.
  std::optional<Json> WaitEvent(const std::vector<std::string>& names,
                                win::Millis timeout = win::kInfinite);
  // Events not yet taken by WaitEvent, without waiting.
  std::vector<Json> TakeEvents();
  bool closed() const;

 private:
  void ReadLoop();

  OutputHandler onOutput_;
  std::unique_ptr<kx::dap::Connection> connection_;
  std::thread adapter_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<long long, Json> responses_;
  std::deque<Json> events_;
  bool closed_ = false;
};

}  // namespace kx::debugger
