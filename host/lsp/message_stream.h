#pragma once
// The base protocol's framing: a "Content-Length: N" header block ended by an
// empty line, then N bytes of JSON. Bytes go in as they arrive; whole messages,
// or what was wrong with the next one, come out.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kx::lsp {

using Json = nlohmann::json;

// The largest body accepted; a peer announcing more is broken or hostile.
inline constexpr std::size_t kMaxMessageSize = 64u << 20;

struct Incoming {
  enum Kind {
    None,       // nothing whole yet
    Message,    // `message` holds the parsed body (any JSON value)
    BadJson,    // a framed body that is not JSON; it has been dropped
    BadHeader,  // a header block without a usable length; it has been dropped
  } kind = None;
  Json message;
  std::string error;
};

class MessageReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next message or fault. After a fault the reader has skipped the bad
  // part, so reading can go on with whatever follows.
  Incoming Next();

 private:
  std::string buffer_;
};

// The framed bytes of one message. Text that is not valid UTF-8 is replaced.
std::string Frame(const Json& message);

}  // namespace kx::lsp
