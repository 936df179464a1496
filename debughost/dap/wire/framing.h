#pragma once
// Debug Adapter Protocol framing: the shared Content-Length framing, with the
// rule that every message is a JSON object and that broken input ends the
// conversation rather than being skipped.
#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/content_length_framing.h"

namespace kx::dap {

using Json = nlohmann::json;
using framing::Frame;
using framing::kMaxMessageSize;

// Input that is not a message: a header block without a length, a length past the
// limit, or a body that is not a JSON object.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MessageReader {
 public:
  void Feed(std::string_view bytes) { reader_.Feed(bytes); }
  // The next whole message, or nullopt until more bytes arrive. Throws ProtocolError.
  std::optional<Json> Next();
  bool Empty() const { return reader_.Empty(); }

 private:
  framing::MessageReader reader_;
};

}  // namespace kx::dap
