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

  // The next message, or nullopt once the peer has closed. Input that is not a
  // message is skipped and told to the fault handler, a stream cut inside a message too.
  std::optional<Json> Read();
  // For poll loops: one read of what is available (the descriptor must be readable);
  // false at end of input. Messages are then taken with TakeMessage.
  bool ReadAvailable();
  std::optional<Json> TakeMessage() { return reader_.Next(); }
  // The next whole message's text, unparsed; ParseMessage makes it what TakeMessage
  // would have given (faults go to the fault handler).
  std::optional<std::string> TakeMessageText() { return reader_.NextText(); }
  std::optional<Json> ParseMessage(std::string_view text) { return reader_.Parse(text); }
  // Bytes that arrived for this connection before it was made (read by someone else).
  void Feed(std::string_view bytes) { reader_.Feed(bytes); }
  // Who hears of skipped input (nobody by default).
  void OnFault(FaultHandler handler) {
    onFault_ = handler;
    reader_.OnFault(std::move(handler));
  }

  // Sets "seq" and sends; returns that number, or 0 when the peer is gone (later
  // writes then fail too).
  long long Write(Json message);
  // The same for a message already written as text: a JSON object without "seq"
  // (the caller vouches for the rest of it).
  long long WriteText(std::string_view object);
  // message (without "seq" or "body") with body, the text of a JSON value, added.
  long long WriteWithBody(const Json& message, std::string_view body);

  int readFd() const { return read_.get(); }
  // Ends both directions of a socket, so that a thread blocked in Read returns.
  void Shutdown();
  // True once Shutdown was called: an end of input that this side asked for.
  bool ShutDownHere() const { return shutDown_; }

 private:
  bool Send(const std::string& bytes);  // under writeMutex_
  long long WriteObject(std::string_view head, std::string_view body, std::string_view tail = {});

  win::UniqueFd read_;
  win::UniqueFd write_;  // empty when read_ serves both ways
  MessageReader reader_;
  FaultHandler onFault_;
  std::mutex writeMutex_;
  long long seq_ = 0;
  bool writesToPipe_ = false;  // guarded by writeMutex_
  std::atomic<bool> broken_{false};
  std::atomic<bool> shutDown_{false};
};

// Message helpers. They take any peer's message: a "seq" that is no number answers
// as 0, a "command" that is no text as empty.
Json MakeRequest(const std::string& command, Json arguments = Json::object());
Json MakeEvent(const std::string& event, Json body = Json::object());
Json MakeResponse(const Json& request, Json body = Json::object());
// A failed request: success false, the message shown to the user.
Json MakeErrorResponse(const Json& request, const std::string& message);

// What is wrong with the shape of a request, naming the field ("seq" a
// non-negative integer, "command" a text, "arguments" an object when present);
// empty when nothing is.
std::string RequestShapeError(const Json& request);
// The request's "arguments", or an empty object when it has none.
const Json& ArgumentsOf(const Json& request);

// Optional members of a request's arguments (or of any object): absent or null
// gives the fallback (empty text, null for an object); a member of another
// type sets *error to a text naming it ("\"levels\" must be an integer.") and gives
// false.
bool TextArgument(const Json& args, const char* name, std::string* out, std::string* error);
bool FlagArgument(const Json& args, const char* name, bool fallback, bool* out, std::string* error);
bool IntegerArgument(const Json& args, const char* name, long long fallback, long long* out, std::string* error);
bool ObjectArgument(const Json& args, const char* name, const Json** out, std::string* error);

}  // namespace kx::dap
