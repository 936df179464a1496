#pragma once
// Debug Adapter Protocol framing: each message is a "Content-Length: N" header block
// ended by an empty line, then N bytes of JSON. The reader takes bytes as they come
// (from a pipe or a socket) and hands out whole messages.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kx::dap {

using Json = nlohmann::json;

// Input that is not a message: a header block without a length, a length past the
// limit, or a body that is not JSON.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest body accepted; a peer announcing more is broken or hostile.
inline constexpr std::size_t kMaxMessageSize = 64u << 20;

class MessageReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole message, or nullopt until more bytes arrive. Throws ProtocolError.
  std::optional<Json> Next();
  bool Empty() const { return buffer_.empty(); }

 private:
  std::string buffer_;
};

// The framed bytes of one message.
std::string Frame(const Json& message);

}  // namespace kx::dap
