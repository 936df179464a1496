#pragma once
// Debug Adapter Protocol framing: the shared Content-Length framing, with the
// rule that every message is a JSON object. Input that is not one is skipped and
// reported, so that one broken message from a peer never ends the conversation.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/content_length_framing.h"

namespace kx::dap {

using Json = nlohmann::json;
using framing::Frame;
using framing::kMaxMessageSize;

// A stream that cannot go on: it ended inside a message.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told what was skipped: a header block without a length, a length past the
// limit, or a body that is not a JSON object.
using FaultHandler = std::function<void(const std::string& what)>;

class MessageReader {
 public:
  void Feed(std::string_view bytes) { reader_.Feed(bytes); }
  // The next whole message, or nullopt until more bytes arrive. Input that is not a
  // message is skipped and reported to the fault handler.
  std::optional<Json> Next();
  // The next whole message's body as text, unparsed (header faults are skipped and
  // reported as by Next); Parse makes it a message as Next would.
  std::optional<std::string> NextText();
  std::optional<Json> Parse(std::string_view text);
  bool Empty() const { return reader_.Empty(); }
  void OnFault(FaultHandler handler) { onFault_ = std::move(handler); }

 private:
  framing::MessageReader reader_;
  FaultHandler onFault_;
};

}  // namespace kx::dap
