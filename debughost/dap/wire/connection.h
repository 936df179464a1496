#pragma once
// One end of a DAP conversation over file descriptors (a socket, or a pair of pipes).
// Reads block the calling thread; writes may come from any thread and each message
// goes out whole. Every outgoing message gets the next sequence number of this end.
#include <atomic>
#include <mutex>
#include <optional>

#include "debughost/dap/wire/framing.h"
#include "platform/win/fd.h"

namespace kx::dap {

class Connection {
 public:
  // Takes over both descriptors (one descriptor may serve both ways: pass it once
  // and -1 as writeFd).
  Connection(int readFd, int writeFd = -1);

  // The next message, or nullopt once the peer has closed. Throws ProtocolError.
  std::optional<Json> Read();
  // For poll loops: one read of what is available (the descriptor must be readable);
  // false at end of input. Messages are then taken with TakeMessage.
  bool ReadAvailable();
  std::optional<Json> TakeMessage() { return reader_.Next(); }

  // Sets "seq" and sends; returns that number, or 0 when the peer is gone (later
  // writes then fail too).
  long long Write(Json message);

  int readFd() const { return read_.get(); }
  // Ends both directions of a socket, so that a thread blocked in Read returns.
  void Shutdown();

 private:
  win::UniqueFd read_;
  win::UniqueFd write_;  // empty when read_ serves both ways
  MessageReader reader_;
  std::mutex writeMutex_;
  long long seq_ = 0;
  bool writesToPipe_ = false;  // guarded by writeMutex_
  std::atomic<bool> broken_{false};
};

// Message helpers.
Json MakeRequest(const std::string& command, Json arguments = Json::object());
Json MakeEvent(const std::string& event, Json body = Json::object());
Json MakeResponse(const Json& request, Json body = Json::object());
// A failed request: success false, the message shown to the user.
Json MakeErrorResponse(const Json& request, const std::string& message);

}  // namespace kx::dap
