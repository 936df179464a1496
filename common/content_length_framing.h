#pragma once
// Content-Length framing of JSON messages, as the debug adapter and language
// server protocols both frame them: a block of "Name: value" header lines ended
// by an empty line, whose "Content-Length: N" gives the size in bytes of the
// JSON body after it. Bytes go in as they arrive; whole messages, or what was
// wrong with the next one, come out.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kx::framing {

using Json = nlohmann::json;

// The largest body accepted; a peer announcing more is broken or hostile.
inline constexpr std::size_t kMaxMessageSize = 64u << 20;
// A header block is a few dozen bytes; anything much longer is not one.
inline constexpr std::size_t kMaxHeaderBlock = 8192;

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
  void Feed(std::string_view bytes);
  // The next message or fault. After a fault the reader has skipped the bad
  // part, up to the next length header when one follows in the same block,
  // so reading can go on with whatever follows.
  // parse false leaves the body to the caller: `message` holds it unchecked as a
  // JSON string value, and the kind is Message (or a header fault).
  Incoming Next(bool parse = true);
  // No bytes held: the stream did not stop inside a message.
  bool Empty() const { return start_ == buffer_.size(); }

 private:
  void Consume(std::size_t count) { start_ += count; }

  std::string buffer_;
  std::size_t start_ = 0;  // bytes of buffer_ already read, dropped on the next Feed
};

// The framed bytes of one message. Text that is not valid UTF-8 (a program's
// output, say) is replaced rather than refused.
std::string Frame(const Json& message);

}  // namespace kx::framing
